// SPDX-License-Identifier: GPL-3.0-or-later
// The widget tests need a display and the private bus that tools/test provides.
#include "application/resources.hpp"
#include "compat/compat.hpp"
#include "harness.hpp"

#include <adwaita.h>
#include <gtest/gtest.h>

namespace {

class GtkEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    ASSERT_TRUE(gtk_init_check()) << "no display: run the widget tests through tools/test";
    adw_init();
    // Switches and rows otherwise only settle on frame ticks.
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
    auto resource = vexl::application::register_ui_resources();
    ASSERT_TRUE(resource) << resource.error().one_line();
    vexl::compat::ensure_types();
  }
  void TearDown() override { vexl::test::Sim::stop(); }
};

} // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new GtkEnvironment);
  return RUN_ALL_TESTS();
}
