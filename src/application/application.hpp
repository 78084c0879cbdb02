// SPDX-License-Identifier: GPL-3.0-or-later
// The application object: owns the agent handle and the one main window.
#pragma once

#include "dbus/agent.hpp"

#include <adwaita.h>

G_BEGIN_DECLS
#define VEXL_TYPE_APPLICATION (vexl_application_get_type())
G_DECLARE_FINAL_TYPE(VexlApplication, vexl_application, VEXL, APPLICATION, AdwApplication)
G_END_DECLS

inline constexpr const char* kApplicationId = "com.brevalt.BrowserAgent.UI";

VexlApplication* vexl_application_new();
// Called once by start-up, before the application runs.
void vexl_application_set_agent(VexlApplication* app, const vexl::dbus::AgentHandle& agent);
const vexl::dbus::AgentHandle& vexl_application_get_agent(VexlApplication* app);
// The main window once the first activation made it, else null.
GtkWindow* vexl_application_get_main_window(VexlApplication* app);
