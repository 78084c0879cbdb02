// SPDX-License-Identifier: GPL-3.0-or-later
// A control that waits for an answer (an agent call, a file written on a
// worker) shows it: insensitive, with a spinner turning beside it or inside
// it.
#pragma once

#include <gtk/gtk.h>

namespace vexl::page {

namespace detail {
inline constexpr const char* kSpinnerKey = "vexl-waiting-spinner";
} // namespace detail

// Starts or ends the wait of `control`. While it waits the control is
// insensitive and a spinner, made on first use next to it in its parent,
// turns; ending the wait hides the spinner and makes the control sensitive
// again. The control must be inside a parent that lays out its children in a
// row (a box, a row's prefix or suffix box).
inline void set_waiting(GtkWidget* control, bool waiting) {
  // The control holds the spinner weakly: the parent owns it, and either may
  // go first.
  auto* weak = static_cast<GWeakRef*>(g_object_get_data(G_OBJECT(control), detail::kSpinnerKey));
  GtkWidget* spinner = weak != nullptr ? GTK_WIDGET(g_weak_ref_get(weak)) : nullptr;
  if (spinner == nullptr && waiting && gtk_widget_get_parent(control) != nullptr) {
    spinner = GTK_WIDGET(g_object_ref_sink(gtk_spinner_new()));
    gtk_widget_set_valign(spinner, GTK_ALIGN_CENTER);
    gtk_widget_insert_before(spinner, gtk_widget_get_parent(control), control);
    weak = g_new0(GWeakRef, 1);
    g_weak_ref_init(weak, spinner);
    g_object_set_data_full(G_OBJECT(control), detail::kSpinnerKey, weak, [](gpointer data) {
      g_weak_ref_clear(static_cast<GWeakRef*>(data));
      g_free(data);
    });
  }
  gtk_widget_set_sensitive(control, !waiting);
  if (spinner == nullptr)
    return;
  gtk_widget_set_visible(spinner, waiting);
  gtk_spinner_set_spinning(GTK_SPINNER(spinner), waiting);
  g_object_unref(spinner);
}

// Shows that a labelled button waits for the work it started: insensitive,
// a spinner beside its label inside the button. False, and nothing changes,
// when it waits already: a second click starts nothing.
bool start_waiting(GtkWidget* button);
// The button as it was, sensitive again.
void stop_waiting(GtkWidget* button);
bool is_waiting(GtkWidget* button);

} // namespace vexl::page
