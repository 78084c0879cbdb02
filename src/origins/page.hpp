// SPDX-License-Identifier: GPL-3.0-or-later
// The Domains page.
#pragma once

#include "dbus/agent.hpp"

#include <adwaita.h>

G_BEGIN_DECLS
#define VEXL_TYPE_ORIGINS_PAGE (vexl_origins_page_get_type())
G_DECLARE_FINAL_TYPE(VexlOriginsPage, vexl_origins_page, VEXL, ORIGINS_PAGE, AdwBin)
G_END_DECLS

// Hands the page the agent (an existing one is kept) and connects its controls.
void vexl_origins_page_wire(VexlOriginsPage* page, const vexl::dbus::AgentHandle& agent);
// Reloads the page from the agent; does nothing before the page is wired.
void vexl_origins_page_refresh(VexlOriginsPage* page);
