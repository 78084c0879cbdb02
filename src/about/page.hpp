// SPDX-License-Identifier: GPL-3.0-or-later
// The About page: versions, project links and the ZPL history download.
#pragma once

#include "dbus/agent.hpp"

#include <adwaita.h>

G_BEGIN_DECLS
#define VEXL_TYPE_ABOUT_PAGE (vexl_about_page_get_type())
G_DECLARE_FINAL_TYPE(VexlAboutPage, vexl_about_page, VEXL, ABOUT_PAGE, AdwBin)
G_END_DECLS

// Hands the page the agent (an existing one is kept) and connects its controls.
void vexl_about_page_wire(VexlAboutPage* page, const vexl::dbus::AgentHandle& agent);
// Shows the panel's version, and the agent's once the page is wired.
void vexl_about_page_refresh(VexlAboutPage* page);
