// SPDX-License-Identifier: GPL-3.0-or-later
#include "page/page.hpp"

namespace {

enum { SIGNAL_TOAST, N_SIGNALS };
guint page_signals[N_SIGNALS];

// What wiring leaves on a page, kept on the instance so that no page class
// repeats it.
struct Wiring {
  vexl::dbus::AgentHandle agent;
};

GQuark wiring_quark() {
  return g_quark_from_static_string("vexl-page-wiring");
}

Wiring* wiring_of(gpointer page) {
  return static_cast<Wiring*>(g_object_get_qdata(G_OBJECT(page), wiring_quark()));
}

} // namespace

G_DEFINE_INTERFACE(VexlPage, vexl_page, GTK_TYPE_WIDGET)

static void vexl_page_default_init(VexlPageInterface* iface) {
  // "toast" (text): show this text over the window.
  page_signals[SIGNAL_TOAST] =
      g_signal_new("toast", G_TYPE_FROM_INTERFACE(iface), G_SIGNAL_RUN_LAST, 0, nullptr, nullptr,
                   nullptr, G_TYPE_NONE, 1, G_TYPE_STRING);
}

void vexl_page_wire(VexlPage* page, const vexl::dbus::AgentHandle& agent) {
  if (Wiring* wiring = wiring_of(page)) {
    if (!wiring->agent)
      wiring->agent = agent;
    return;
  }
  g_object_set_qdata_full(G_OBJECT(page), wiring_quark(), new Wiring{agent},
                          [](gpointer data) { delete static_cast<Wiring*>(data); });
  VEXL_PAGE_GET_IFACE(page)->connect_controls(page);
}

void vexl_page_refresh(VexlPage* page) {
  if (!vexl::page::agent(page))
    return;
  VEXL_PAGE_GET_IFACE(page)->refresh(page);
}

namespace vexl::page {

const dbus::AgentHandle& agent(gpointer page) {
  static const dbus::AgentHandle none;
  const Wiring* wiring = wiring_of(page);
  return wiring != nullptr ? wiring->agent : none;
}

void toast(gpointer page, const std::string& text) {
  g_signal_emit(page, page_signals[SIGNAL_TOAST], 0, text.c_str());
}

bool in_window(gpointer page) {
  // The window listens for "toast" on every page it holds.
  return g_signal_has_handler_pending(page, page_signals[SIGNAL_TOAST], 0, FALSE) != FALSE;
}

bool refresh_all(gpointer page) {
  // The window's own action, as F5 runs it; found only inside the window.
  return in_window(page) &&
         gtk_widget_activate_action(GTK_WIDGET(page), "win.refresh-all", nullptr) != FALSE;
}

} // namespace vexl::page
