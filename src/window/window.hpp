// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: six pages in a view stack, toasts and refresh all.
#pragma once

#include "dbus/agent.hpp"

#include <adwaita.h>

#include <string>

G_BEGIN_DECLS
#define VEXL_TYPE_WINDOW (vexl_window_get_type())
G_DECLARE_FINAL_TYPE(VexlWindow, vexl_window, VEXL, WINDOW, AdwApplicationWindow)
G_END_DECLS

// Builds the window, wires every page to the agent and runs the first refreshes.
VexlWindow* vexl_window_new(GtkApplication* application, const vexl::dbus::AgentHandle& agent);

// Shows `text` literally as a toast. The window also emits "toast-shown"
// with the text, so tests and accessibility tools can follow it.
void vexl_window_toast(VexlWindow* window, const std::string& text);

// Refreshes the six pages in their fixed order.
void vexl_window_refresh_all(VexlWindow* window);

GtkWidget* vexl_window_get_page(VexlWindow* window, const char* name);

namespace vexl::window {

// The window's services as a page reaches them: only when the page's root
// is the main window. Both return false when it is not.
bool toast(GtkWidget* page, const std::string& text);
bool refresh_all(GtkWidget* page);

} // namespace vexl::window
