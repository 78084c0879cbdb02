// SPDX-License-Identifier: GPL-3.0-or-later
#include "page/long_text.hpp"

#include <cstring>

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

namespace {

// The group shows its description in a label of its own; the label is found
// by its text, so a libadwaita that builds its header otherwise only keeps
// the cost it had.
GtkLabel* label_with_text(GtkWidget* widget, const char* text) {
  if (GTK_IS_LABEL(widget) && std::strcmp(gtk_label_get_label(GTK_LABEL(widget)), text) == 0)
    return GTK_LABEL(widget);
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
       child = gtk_widget_get_next_sibling(child))
    if (GtkLabel* found = label_with_text(child, text))
      return found;
  return nullptr;
}

} // namespace

void wrap_group_descriptions(GtkWidget* root) {
  if (ADW_IS_PREFERENCES_GROUP(root)) {
    const char* description = adw_preferences_group_get_description(ADW_PREFERENCES_GROUP(root));
    if (description != nullptr && *description != '\0')
      if (GtkLabel* label = label_with_text(root, description))
        wrap_within_lines(label);
  }
  for (GtkWidget* child = gtk_widget_get_first_child(root); child != nullptr;
       child = gtk_widget_get_next_sibling(child))
    wrap_group_descriptions(child);
}

} // namespace vexl::page
