// SPDX-License-Identifier: GPL-3.0-or-later
// The yardstick of the first-window benchmark: the least a libadwaita
// application does to show a window with a header bar and one preferences row.
// It registers an application id and opens its window on activation, as the
// panel does, but builds no template, opens no extra connection and asks no
// agent anything.
#include <adwaita.h>

namespace {

GtkWidget* one_row_group() {
  GtkWidget* row = adw_action_row_new();
  adw_preferences_row_set_title(ADW_PREFERENCES_ROW(row), "Agent");
  adw_action_row_set_subtitle(ADW_ACTION_ROW(row), "Connected");
  GtkWidget* group = adw_preferences_group_new();
  adw_preferences_group_add(ADW_PREFERENCES_GROUP(group), row);
  return group;
}

void on_activate(GtkApplication* application) {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_append(GTK_BOX(box), adw_header_bar_new());
  gtk_box_append(GTK_BOX(box), one_row_group());

  GtkWidget* window = adw_application_window_new(application);
  // The panel's window size, so that both programs allocate the same surface.
  gtk_window_set_default_size(GTK_WINDOW(window), 1024, 1000);
  gtk_window_set_title(GTK_WINDOW(window), "Bare window");
  adw_application_window_set_content(ADW_APPLICATION_WINDOW(window), box);
  gtk_window_present(GTK_WINDOW(window));
}

} // namespace

int main(int argc, char** argv) {
  AdwApplication* application =
      adw_application_new("com.brevalt.BrowserAgent.BareWindow", G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect(application, "activate", G_CALLBACK(on_activate), nullptr);
  const int status = g_application_run(G_APPLICATION(application), argc, argv);
  g_object_unref(application);
  return status;
}
