// SPDX-License-Identifier: GPL-3.0-or-later
// Opening the desktop's Bluetooth settings: which panel program is tried.
#include "printers/bluetooth.hpp"

#include "base/logging.hpp"
#include "tests/common/files.hpp"

#include <gtest/gtest.h>

#include <glib.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using vexl::process::StartError;

constexpr const char* kNotFoundOnPath = "no known Bluetooth settings panel found on PATH";

TEST(BluetoothPanel, FirstPanelThatStartsWinsAndOnlyMissingOnesAreSkipped) {
  struct Case {
    const char* what;
    std::map<std::string, int> errors; // program → errno when starting it; others start
    std::vector<std::string> tried;    // each argv joined by spaces
    std::optional<std::string> failure;
  };
  const Case cases[] = {
      {"GNOME", {}, {"gnome-control-center bluetooth"}, std::nullopt},
      {"Plasma 5 only",
       {{"gnome-control-center", ENOENT}, {"kcmshell6", ENOENT}},
       {"gnome-control-center bluetooth", "kcmshell6 kcm_bluetooth", "systemsettings5 bluetooth"},
       std::nullopt},
      {"Blueman only",
       {{"gnome-control-center", ENOENT}, {"kcmshell6", ENOENT}, {"systemsettings5", ENOENT}},
       {"gnome-control-center bluetooth", "kcmshell6 kcm_bluetooth", "systemsettings5 bluetooth",
        "blueman-manager"},
       std::nullopt},
      {"nothing",
       {{"gnome-control-center", ENOENT},
        {"kcmshell6", ENOENT},
        {"systemsettings5", ENOENT},
        {"blueman-manager", ENOENT}},
       {"gnome-control-center bluetooth", "kcmshell6 kcm_bluetooth", "systemsettings5 bluetooth",
        "blueman-manager", "gnome-control-center"},
       kNotFoundOnPath},
      {"kcmshell6 not executable",
       {{"gnome-control-center", ENOENT}, {"kcmshell6", EACCES}},
       {"gnome-control-center bluetooth", "kcmshell6 kcm_bluetooth"},
       "Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> tried;
    const auto opened = vexl::printers::open_bluetooth_panel(
        [&](const std::vector<std::string>& argv) -> vexl::process::Started<void> {
          std::string joined;
          for (const auto& arg : argv)
            joined += (joined.empty() ? "" : " ") + arg;
          tried.push_back(joined);
          if (auto error = c.errors.find(argv[0]); error != c.errors.end())
            return std::unexpected(StartError{error->second});
          return {};
        });
    EXPECT_EQ(tried, c.tried);
    ASSERT_EQ(opened.has_value(), !c.failure.has_value());
    if (!opened) {
      EXPECT_EQ(opened.error(), *c.failure);
    }
  }
}

// The real starter tells a missing program from one that cannot run.
TEST(BluetoothPanel, RealStartStopsAtAProgramThatIsNotExecutable) {
  namespace fs = std::filesystem;
  char* made = g_dir_make_tmp("vexl-bt-XXXXXX", nullptr);
  ASSERT_NE(made, nullptr);
  const fs::path dir = made;
  g_free(made);
  const std::string saved_path = g_getenv("PATH") != nullptr ? g_getenv("PATH") : "";
  vexl::test::write_all(dir / "kcmshell6", "#!/bin/sh\nexit 0\n"); // not executable
  vexl::test::write_all(dir / "systemsettings5", "#!/bin/sh\nexit 0\n");
  fs::permissions(dir / "systemsettings5", fs::perms::owner_all);

  g_setenv("PATH", dir.c_str(), TRUE);
  const auto stopped = vexl::printers::open_bluetooth_panel();
  fs::remove(dir / "kcmshell6");
  const auto opened = vexl::printers::open_bluetooth_panel();
  g_setenv("PATH", saved_path.c_str(), TRUE);
  fs::remove_all(dir);

  ASSERT_FALSE(stopped.has_value());
  EXPECT_EQ(stopped.error(), "Permission denied");
  EXPECT_TRUE(opened.has_value());
}

TEST(BluetoothPanel, FailureIsLoggedAsAWarning) {
  vexl::log::init_with(vexl::log::Filter::parse("info", [](const std::string&) {}), false);
  ::testing::internal::CaptureStdout();
  vexl::printers::log_bluetooth_failed(kNotFoundOnPath);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(
      out.find("Z  WARN brevalt_browser_linux_ui::printers: open bluetooth settings: no known "
               "Bluetooth settings panel found on PATH\n"),
      std::string::npos)
      << out;
}

} // namespace
