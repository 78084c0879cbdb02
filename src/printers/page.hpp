// SPDX-License-Identifier: GPL-3.0-or-later
// The Printers page.
#pragma once

#include "dbus/agent.hpp"

#include <adwaita.h>

G_BEGIN_DECLS
#define VEXL_TYPE_PRINTERS_PAGE (vexl_printers_page_get_type())
G_DECLARE_FINAL_TYPE(VexlPrintersPage, vexl_printers_page, VEXL, PRINTERS_PAGE, AdwBin)
G_END_DECLS

// Hands the page the agent (an existing one is kept) and connects its controls.
void vexl_printers_page_wire(VexlPrintersPage* page, const vexl::dbus::AgentHandle& agent);
// Reloads the page from the agent; does nothing before the page is wired.
void vexl_printers_page_refresh(VexlPrintersPage* page);
