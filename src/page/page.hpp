// SPDX-License-Identifier: GPL-3.0-or-later
// What every page of the main window has in common, and the one seam through
// which a page reaches the window: it emits "toast", which the window (when
// the page is inside it) listens for, and activates the window's
// "win.refresh-all" action.
#pragma once

#include "dbus/agent.hpp"

#include <gtk/gtk.h>

#include <string>

G_BEGIN_DECLS
#define VEXL_TYPE_PAGE (vexl_page_get_type())
G_DECLARE_INTERFACE(VexlPage, vexl_page, VEXL, PAGE, GtkWidget)

struct _VexlPageInterface {
  GTypeInterface parent_iface;

  // Connects the page's own controls; runs once, when the page is first wired.
  void (*connect_controls)(VexlPage* page);
  // Reloads the page from the agent; only runs once the page holds an agent.
  void (*refresh)(VexlPage* page);
};
G_END_DECLS

// Hands the page the shared agent handle (a handle it already holds is kept)
// and connects its controls the first time.
void vexl_page_wire(VexlPage* page, const vexl::dbus::AgentHandle& agent);
// Reloads the page; does nothing before the page is wired.
void vexl_page_refresh(VexlPage* page);

namespace vexl::page {

// The page's agent handle; empty before the page is wired.
const dbus::AgentHandle& agent(gpointer page);

// Asks for `text` to be shown as a toast. Nothing shows when the page is not
// inside the main window.
void toast(gpointer page, const std::string& text);
// Whether the page is inside the main window, which shows its toasts.
bool in_window(gpointer page);
// Asks for every page to be refreshed; false when nobody did (the page is
// not inside the main window).
bool refresh_all(gpointer page);

} // namespace vexl::page
