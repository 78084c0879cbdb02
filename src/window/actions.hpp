// SPDX-License-Identifier: GPL-3.0-or-later
// The panel's keyboard shortcuts: the window's actions and the accelerators
// that the application sets for them.
#pragma once

#include "window/window.hpp"

#include <gtk/gtk.h>

namespace vexl::window {

// Adds the window's actions:
//   win.show-page(s)    shows the page of that name ("status" … "about")
//   win.refresh-all     refreshes every page
//   win.search-logs     shows the Logs page and focuses its search field
//   win.show-shortcuts  opens the keyboard shortcuts window
//   win.open-zpl        asks for a ZPL file and opens it in the preview
void install_actions(VexlWindow* window);

// Adds app.quit and sets the accelerators of every action, the window's own
// and GTK's window.close among them.
void install_app_actions(GtkApplication* application);

} // namespace vexl::window
