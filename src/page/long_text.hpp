// SPDX-License-Identifier: GPL-3.0-or-later
// Wrapping labels that show texts from outside (the agent, a device, a web
// page), measured at a cost that follows the length of the text.
#pragma once

#include <adwaita.h>

namespace vexl::page {

// GTK measures a label that wraps without a line limit by trying widths
// until its lines balance: several layouts of the whole text for every width
// it is offered, a cost that grows much faster than the text (measured on
// GTK 4.8: a row with a subtitle of 400 characters 20 ms, of 935 characters
// 40 ms). A label that may end in "…" after some number of lines is laid out
// once per width instead (4 and 9 ms). The limit is far more lines than a
// bounded text (text::kRowChars, or a few such texts joined) fills at any
// width a row gets, so nothing is cut: only the measuring is cheaper.
inline constexpr int kWrappedLines = 40;

// For a label that wraps.
void wrap_within_lines(GtkLabel* label);
// For both texts of a row, its title and its subtitle, which wrap.
void wrap_within_lines(AdwActionRow* row);
// For the descriptions of the preference groups within `root`: paragraphs of
// a few hundred characters that cost a page switch 5 to 9 ms each otherwise.
void wrap_group_descriptions(GtkWidget* root);

} // namespace vexl::page
