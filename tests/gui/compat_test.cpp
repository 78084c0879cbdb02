// SPDX-License-Identifier: GPL-3.0-or-later
// The stand-in rows behave like the newer libadwaita rows they replace.
#include "compat/compat.hpp"
#include "harness.hpp"

using namespace vexl::test;
namespace compat = vexl::compat;

TEST(CompatRows, SpinRowShowsItsTitleAndKeepsTheValueInRange) {
  GtkAdjustment* range = gtk_adjustment_new(0, -120, 120, 1, 10, 0);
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
  EXPECT_EQ(notified, 2);
  g_object_unref(row);
}
