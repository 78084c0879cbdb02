// SPDX-License-Identifier: GPL-3.0-or-later
#include "page/left_out.hpp"

namespace vexl::page {

// Start-aligned and wrapping, so a long count or hint breaks across lines instead of widening the
// group; margins of 12 at the sides and 6 on top, none below.
GtkWidget* left_out_label(const std::string& text) {
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_label_set_wrap(GTK_LABEL(label), TRUE);
  gtk_widget_add_css_class(label, "dim-label");
  gtk_widget_add_css_class(label, "caption");
  gtk_widget_set_margin_top(label, 6);
  gtk_widget_set_margin_start(label, 12);
  gtk_widget_set_margin_end(label, 12);
  return label;
}

GtkWidget* left_out_row(const std::string& text) {
  GtkWidget* label = left_out_label(text);
  // Only the row form gets the bottom margin of 6, so inside the list box the note has equal space
  // above and below.
  gtk_widget_set_margin_bottom(label, 6);
  GtkWidget* row = gtk_list_box_row_new();
  gtk_list_box_row_set_activatable(GTK_LIST_BOX_ROW(row), FALSE);
  gtk_list_box_row_set_selectable(GTK_LIST_BOX_ROW(row), FALSE);
  gtk_list_box_row_set_child(GTK_LIST_BOX_ROW(row), label);
  return row;
}

// The label goes through `reveal`, so it stays hidden until the rows added before it are shown;
// the returned reference keeps it alive for the caller to remove.
Ref<GtkWidget> append_left_out(AdwPreferencesGroup* group, PacedReveal& reveal,
                               const std::string& text) {
  GtkWidget* label = left_out_label(text);
  reveal.append(group, label);
  return share_ref(label);
}

} // namespace vexl::page
