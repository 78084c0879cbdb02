// SPDX-License-Identifier: GPL-3.0-or-later
// Whether a control shows that it waits for an answer, as page/waiting.hpp
// shows it: insensitive, a spinner turning just before it.
#pragma once

#include <gtk/gtk.h>

namespace vexl::test {

inline bool spinner_turns_before(GtkWidget* control) {
  GtkWidget* before = gtk_widget_get_prev_sibling(control);
  return before != nullptr && GTK_IS_SPINNER(before) && gtk_widget_get_visible(before) &&
         gtk_spinner_get_spinning(GTK_SPINNER(before));
}

inline bool shows_waiting(GtkWidget* control) {
  return !gtk_widget_get_sensitive(control) && spinner_turns_before(control);
}

} // namespace vexl::test
