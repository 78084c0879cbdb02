// SPDX-License-Identifier: GPL-3.0-or-later
#include "page/long_text.hpp"

namespace vexl::page {

void wrap_within_lines(GtkLabel* label) {
  gtk_label_set_wrap(label, TRUE);
  gtk_label_set_lines(label, kWrappedLines);
  gtk_label_set_ellipsize(label, PANGO_ELLIPSIZE_END);
}

void wrap_within_lines(AdwActionRow* row) {
  // The row makes its labels end in "…" after these many lines.
  adw_action_row_set_title_lines(row, kWrappedLines);
  adw_action_row_set_subtitle_lines(row, kWrappedLines);
}

} // namespace vexl::page
