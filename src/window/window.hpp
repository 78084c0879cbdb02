// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: six pages in a view stack, toasts and refresh all.
#pragma once

#include "dbus/agent.hpp"

#include <adwaita.h>
#include <gio/gio.h>

#include <array>
#include <string>

G_BEGIN_DECLS
#define VEXL_TYPE_WINDOW (vexl_window_get_type())
G_DECLARE_FINAL_TYPE(VexlWindow, vexl_window, VEXL, WINDOW, AdwApplicationWindow)
G_END_DECLS

// Builds the window and wires every page to the agent. The pages' first
// refreshes follow once the window is on screen.
VexlWindow* vexl_window_new(GtkApplication* application, const vexl::dbus::AgentHandle& agent);
// Whether the first refreshes of all six pages have run and the printers
// they show have been listed (their records may still be on their way).
bool vexl_window_is_filled(VexlWindow* window);

// Shows `text` literally as a toast. The window also emits "toast-shown"
// with the text, so tests and accessibility tools can follow it.
void vexl_window_toast(VexlWindow* window, const std::string& text);

// Reads a ZPL file and opens it in the preview, where the user picks the
// printer to send it to; a file that cannot be read or is too large is
// refused with a toast.
void vexl_window_open_zpl_file(VexlWindow* window, GFile* file);
// Asks for a ZPL file first (Ctrl+O).
void vexl_window_choose_zpl_file(VexlWindow* window);

// Refreshes the six pages in their fixed order.
void vexl_window_refresh_all(VexlWindow* window);

// The pages' names (their view stack names), in stack order; Alt+1 … Alt+6
// follow it too.
namespace vexl::window {
inline constexpr std::array<const char*, 6> kPageNames{"status",      "origins", "printers",
                                                       "test_prints", "logs",    "about"};
} // namespace vexl::window

GtkWidget* vexl_window_get_page(VexlWindow* window, const char* name);
