// SPDX-License-Identifier: GPL-3.0-or-later
#include "page/waiting.hpp"

namespace vexl::page {
namespace {

// The copy of the button's label kept while it waits; its presence is what is_waiting tests.
constexpr const char* kWaitingLabelKey = "vexl-waiting-label";

} // namespace

bool start_waiting(GtkWidget* button) {
  // A button already waiting keeps its spinner and saved label; the caller sees false and starts
  // nothing.
  if (is_waiting(button))
    return false;
  const char* label = gtk_button_get_label(GTK_BUTTON(button));
  // A missing label is stored as an empty string, so the key is still non-null and is_waiting
  // reports the wait.
  g_object_set_data_full(G_OBJECT(button), kWaitingLabelKey,
                         g_strdup(label != nullptr ? label : ""), g_free);
  GtkWidget* spinner = gtk_spinner_new();
  gtk_spinner_start(GTK_SPINNER(spinner));
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_widget_set_halign(box, GTK_ALIGN_CENTER);
  gtk_box_append(GTK_BOX(box), spinner);
  gtk_box_append(GTK_BOX(box), gtk_label_new(label));
  // The box replaces the button's label child; stop_waiting puts a plain label back.
  gtk_button_set_child(GTK_BUTTON(button), box);
  gtk_widget_set_sensitive(button, FALSE);
  return true;
}

void stop_waiting(GtkWidget* button) {
  const auto* label =
      static_cast<const char*>(g_object_get_data(G_OBJECT(button), kWaitingLabelKey));
  // A button that is not waiting is left as it is.
  if (label == nullptr)
    return;
  // The label is restored before the key is cleared, because clearing the key frees the stored
  // copy through g_free.
  gtk_button_set_label(GTK_BUTTON(button), label);
  g_object_set_data(G_OBJECT(button), kWaitingLabelKey, nullptr);
  gtk_widget_set_sensitive(button, TRUE);
}

bool is_waiting(GtkWidget* button) {
  return g_object_get_data(G_OBJECT(button), kWaitingLabelKey) != nullptr;
}

} // namespace vexl::page
