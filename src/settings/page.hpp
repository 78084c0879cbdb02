// SPDX-License-Identifier: GPL-3.0-or-later
// The Status page.
#pragma once

#include "dbus/agent.hpp"

#include <adwaita.h>

G_BEGIN_DECLS
#define VEXL_TYPE_SETTINGS_PAGE (vexl_settings_page_get_type())
G_DECLARE_FINAL_TYPE(VexlSettingsPage, vexl_settings_page, VEXL, SETTINGS_PAGE, AdwPreferencesPage)
G_END_DECLS

// Hands the page the agent (an existing one is kept) and connects its controls.
void vexl_settings_page_wire(VexlSettingsPage* page, const vexl::dbus::AgentHandle& agent);
// Reloads the page from the agent; does nothing before the page is wired.
void vexl_settings_page_refresh(VexlSettingsPage* page);
