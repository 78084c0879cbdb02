// SPDX-License-Identifier: GPL-3.0-or-later
// The line below a list that was cut short, saying how many entries are not
// shown (and how to narrow the list, where one can).
#pragma once

#include "base/gobj.hpp"
#include "page/reveal.hpp"

#include <gtk/gtk.h>

#include <string>

namespace vexl::page {

// A dimmed caption label with `text`, wrapping, shown as plain text.
GtkWidget* left_out_label(const std::string& text);

// A row for a GtkListBox holding `left_out_label(text)`: neither activatable
// nor selectable, so that it reads as a note and not as one more entry.
GtkWidget* left_out_row(const std::string& text);

// `left_out_label(text)` added to `group` below its rows, shown through
// `reveal` after them; kept by the caller to take it away with the rows.
Ref<GtkWidget> append_left_out(AdwPreferencesGroup* group, PacedReveal& reveal,
                               const std::string& text);

} // namespace vexl::page
