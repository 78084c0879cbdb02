// SPDX-License-Identifier: GPL-3.0-or-later
// The line below a list that was cut short, saying how many entries are not
// shown (and how to narrow the list, where one can).
#pragma once

#include <gtk/gtk.h>

#include <string>

namespace vexl::page {

// A dimmed caption label with `text`, wrapping, shown as plain text.
GtkWidget* left_out_label(const std::string& text);

// A row for a GtkListBox holding `left_out_label(text)`: neither activatable
// nor selectable, so that it reads as a note and not as one more entry.
GtkWidget* left_out_row(const std::string& text);

} // namespace vexl::page
