// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/logging.hpp"

#include <gtest/gtest.h>

#include <chrono>

using vexl::log::Filter;
using vexl::log::Level;

namespace {

Filter parse(std::string_view spec, std::vector<std::string>* ignored = nullptr) {
  return Filter::parse(spec, [ignored](const std::string& line) {
    if (ignored != nullptr)
      ignored->push_back(line);
  });
}

constexpr const char* kDbus = "brevalt_browser_linux_ui::dbus";
constexpr const char* kStartup = "brevalt_browser_linux_ui";

} // namespace

TEST(LogFilter, DirectivesSelectLevelsByTargetPrefix) {
  struct Case {
    const char* spec;
    Level level;
    const char* target;
    bool enabled;
  };
  const Case cases[] = {
      {"", Level::Info, kDbus, true},
      {"", Level::Debug, kDbus, false},
      {"warn", Level::Info, kDbus, false},
      {"warn", Level::Warn, kDbus, true},
      {"WARN", Level::Info, kStartup, false},
      {"brevalt_browser_linux_ui::dbus=debug", Level::Debug, kDbus, true},
      // a target covers the module paths below it, not names that merely share a prefix
      {"brevalt_browser_linux_ui=trace", Level::Trace, kDbus, true},
      {"brevalt_browser_linux_ui::db=trace,info", Level::Debug, kDbus, false},
      {"info,brevalt_browser_linux_ui::dbus=error", Level::Warn, kDbus, false},
      {"info,brevalt_browser_linux_ui::dbus=error", Level::Warn, kStartup, true},
      // the most specific target wins whatever the order
      {"brevalt_browser_linux_ui::dbus=off,brevalt_browser_linux_ui=trace", Level::Error, kDbus,
       false},
      {" , debug ,", Level::Debug, kDbus, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse(c.spec).enabled(c.level, c.target), c.enabled)
        << "spec \"" << c.spec << "\" target " << c.target;
}

TEST(LogFilter, UnparsableDirectivesAreSkippedWithOneLineEach) {
  std::vector<std::string> ignored;
  const Filter filter = parse("verbose,brevalt_browser_linux_ui=loud,warn", &ignored);
  ASSERT_EQ(ignored.size(), 2u);
  EXPECT_TRUE(ignored[0].starts_with("ignoring `verbose`: not a level"));
  EXPECT_TRUE(ignored[1].starts_with("ignoring `brevalt_browser_linux_ui=loud`: "));
  EXPECT_FALSE(filter.enabled(Level::Info, kDbus)); // "warn" still applies

  ignored.clear();
  const Filter fallback = parse("=debug", &ignored);
  EXPECT_EQ(ignored.size(), 1u);
  EXPECT_TRUE(fallback.enabled(Level::Info, kDbus));
  EXPECT_FALSE(fallback.enabled(Level::Debug, kDbus));
}

TEST(LogLine, TimestampLevelTargetAndMessage) {
  using namespace std::chrono;
  const auto when = sys_days{2025y / 3 / 1} + 14h + 7min + 12s + 123456us;
  EXPECT_EQ(vexl::log::format_line(when, Level::Info, kDbus, "hello", false),
            "2025-03-01T14:07:12.123456Z  INFO brevalt_browser_linux_ui::dbus: hello\n");
  EXPECT_EQ(vexl::log::format_line(sys_days{2025y / 3 / 1}, Level::Error, kStartup, "x", false),
            "2025-03-01T00:00:00.000000Z ERROR brevalt_browser_linux_ui: x\n");
  const std::string coloured = vexl::log::format_line(when, Level::Warn, kDbus, "m", true);
  EXPECT_NE(coloured.find("\x1b["), std::string::npos);
  EXPECT_NE(coloured.find(" WARN"), std::string::npos);
  EXPECT_TRUE(coloured.ends_with(": \x1b[0mm\n") || coloured.ends_with("m\n"));
}
