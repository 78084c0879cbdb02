// SPDX-License-Identifier: GPL-3.0-or-later
// The stand-in rows behave like the newer libadwaita rows they replace.
#include "compat/compat.hpp"
#include "harness.hpp"

#include <algorithm>
#include <string>
#include <vector>

using namespace vexl::test;
using vexl::take_string;
namespace compat = vexl::compat;

TEST(CompatRows, SpinRowShowsItsTitleAndKeepsTheValueInRange) {
  // Value 0, bounds -120 to 120, step 1, page 10 and page size 0; with a page size of 0 the upper
  // bound 120 itself is reachable.
  GtkAdjustment* range = gtk_adjustment_new(0, -120, 120, 1, 10, 0);
  // Sinking the floating reference makes the single g_object_unref at the end the one that frees
  // the unparented row.
  GtkWidget* row = g_object_ref_sink(compat::spin_row_new("Horizontal <dots> & co", range, 0));
  EXPECT_EQ(text_of(adw_preferences_row_get_title(ADW_PREFERENCES_ROW(row))),
            "Horizontal <dots> & co");
  EXPECT_FALSE(adw_preferences_row_get_use_markup(ADW_PREFERENCES_ROW(row)));
  compat::spin_row_set_value(row, -12);
  EXPECT_EQ(compat::spin_row_get_value(row), -12);
  compat::spin_row_set_value(row, 500);
  EXPECT_EQ(compat::spin_row_get_value(row), 120);
  g_object_unref(row);
}

TEST(CompatRows, SwitchRowNotifiesActiveChanges) {
  GtkWidget* row =
      g_object_ref_sink(GTK_WIDGET(g_object_new(compat::switch_row_get_type(), nullptr)));
  int notified = 0;
  g_signal_connect(row, "notify::active",
                   G_CALLBACK(+[](GObject*, GParamSpec*, int* count) { ++*count; }), &notified);
  compat::switch_row_set_active(row, true);
  EXPECT_TRUE(compat::switch_row_get_active(row));
  compat::switch_row_set_active(row, true); // no change, no notification
  compat::switch_row_set_active(row, false);
  EXPECT_FALSE(compat::switch_row_get_active(row));
  // The row notified twice: once for false to true and once for true to false. The repeated true
  // added nothing.
  EXPECT_EQ(notified, 2);
  g_object_unref(row);
}

// A window dialog shows its title and content, closes on Escape (the
// keyboard's way out of both generations) and never outlives its window.
TEST(CompatWindowDialog, ClosesOnEscapeAndWithItsWindow) {
  GtkWidget* window = adw_application_window_new(nullptr);
  gtk_window_present(GTK_WINDOW(window));
  // Each call builds a fresh dialog. It returns the content widget so that window_dialog_of can
  // later lead from the content back to its dialog.
  const auto open_over_window = [window] {
    GtkWidget* content = gtk_label_new("content");
    GtkWidget* dialog = compat::window_dialog_new(
        {.title = "Title <b>", .content = content, .width = 300, .height = 200});
    compat::window_dialog_present(dialog, window);
    EXPECT_EQ(compat::window_dialog_of(content), dialog);
    return content;
  };

  GtkWidget* content = open_over_window();
  // The dialog must be on screen before it is closed, or the close below would not test a shown
  // dialog.
  ASSERT_TRUE(pump_until([content] { return gtk_widget_get_mapped(content); }));
  GtkWidget* dialog = compat::window_dialog_of(content);
  // What the Escape shortcut does on each generation.
#if ADW_CHECK_VERSION(1, 5, 0) && GTK_CHECK_VERSION(4, 10, 0)
  EXPECT_EQ(text_of(adw_dialog_get_title(ADW_DIALOG(dialog))), "Title <b>");
  // On this generation, closing reports true when the dialog accepts the close.
  EXPECT_TRUE(adw_dialog_close(ADW_DIALOG(dialog)));
#else
  EXPECT_EQ(text_of(gtk_window_get_title(GTK_WINDOW(dialog))), "Title <b>");
  // Each shortcut on the dialog is gathered as "trigger action" text, so finding "Escape
  // action(window.close)" proves that Escape is bound to closing.
  std::vector<std::string> shortcuts;
  GListModel* controllers = gtk_widget_observe_controllers(dialog);
  for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
    // g_list_model_get_item returns a new reference, which is why each controller and shortcut is
    // unreferenced after use.
    auto* controller = G_OBJECT(g_list_model_get_item(controllers, i));
    if (GTK_IS_SHORTCUT_CONTROLLER(controller))
      for (guint j = 0; j < g_list_model_get_n_items(G_LIST_MODEL(controller)); ++j) {
        auto* shortcut = GTK_SHORTCUT(g_list_model_get_item(G_LIST_MODEL(controller), j));
        shortcuts.push_back(
            take_string(gtk_shortcut_trigger_to_string(gtk_shortcut_get_trigger(shortcut))) + " " +
            take_string(gtk_shortcut_action_to_string(gtk_shortcut_get_action(shortcut))));
        g_object_unref(shortcut);
      }
    g_object_unref(controller);
  }
  g_object_unref(controllers);
  EXPECT_NE(std::find(shortcuts.begin(), shortcuts.end(), "Escape action(window.close)"),
            shortcuts.end());
  // This activates the same action that the Escape binding names.
  EXPECT_TRUE(gtk_widget_activate_action(dialog, "window.close", nullptr));
#endif
  // The close finishes on the main loop, so the loop is pumped until no dialog is registered as
  // open.
  EXPECT_TRUE(pump_until([] { return compat::open_window_dialogs().empty(); }));

  open_over_window();
  ASSERT_EQ(compat::open_window_dialogs().size(), 1u);
  // Destroying the parent window must also take down the dialog that is still open over it.
  gtk_window_destroy(GTK_WINDOW(window));
  EXPECT_TRUE(pump_until([] { return compat::open_window_dialogs().empty(); }));
}
