// SPDX-License-Identifier: GPL-3.0-or-later
// The Logs page.
#pragma once

#include "dbus/agent.hpp"

#include <adwaita.h>

G_BEGIN_DECLS
#define VEXL_TYPE_LOGS_PAGE (vexl_logs_page_get_type())
G_DECLARE_FINAL_TYPE(VexlLogsPage, vexl_logs_page, VEXL, LOGS_PAGE, AdwBin)
G_END_DECLS

// Hands the page the agent (an existing one is kept) and connects its controls.
void vexl_logs_page_wire(VexlLogsPage* page, const vexl::dbus::AgentHandle& agent);
// Reloads the page from the agent; does nothing before the page is wired.
void vexl_logs_page_refresh(VexlLogsPage* page);

// The window's 3-second refresh timer; the page removes it when disposed.
void vexl_logs_page_set_refresh_timer(VexlLogsPage* page, guint source_id);
