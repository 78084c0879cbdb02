// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/logging.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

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
  // Colour wraps the stamp and target in dimming and the level in its colour;
  // the message itself follows the reset untouched.
  EXPECT_EQ(vexl::log::format_line(when, Level::Warn, kDbus, "m", true),
            "\x1b[2m2025-03-01T14:07:12.123456Z\x1b[0m \x1b[33m WARN\x1b[0m "
            "\x1b[2mbrevalt_browser_linux_ui::dbus:\x1b[0m m\n");
}

// The stamp says "Z": it must be UTC whatever zone the desktop is in.
TEST(LogLine, TimestampIsUtcInAZoneFarFromUtc) {
  using namespace std::chrono;
  const char* saved = std::getenv("TZ");
  const std::string previous = saved != nullptr ? saved : "";
  for (const char* zone : {"Asia/Tokyo", "Pacific/Kiritimati", "America/Adak"}) {
    setenv("TZ", zone, 1);
    tzset();
    const auto when = sys_days{2026y / 12 / 12} + 16h + 59min + 24s + 5us;
    EXPECT_EQ(vexl::log::format_line(when, Level::Info, kDbus, "x", false),
              "2026-12-12T16:59:24.000005Z  INFO brevalt_browser_linux_ui::dbus: x\n")
        << zone;
  }
  if (saved != nullptr)
    setenv("TZ", previous.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST(LogText, ControlCharactersAreEscapedAndTheRestKeptByteForByte) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"https://shop.example", "https://shop.example"},
      {"caf\u00e9 \u65e5\u672c \\n \"q\"", "caf\u00e9 \u65e5\u672c \\n \"q\""},
      {"a\nb\rc\td", "a\\nb\\rc\\td"},
      {"\x1b[31mred\x07", "\\u{1b}[31mred\\u{7}"},
      {std::string("nul\0x", 5), "nul\\u{0}x"},
      {"del\x7f c1\u009b", "del\\u{7f} c1\\u{9b}"},
      {"https://\u202eelgoog.com\u202c", "https://\\u{202e}elgoog.com\\u{202c}"},
      {"bad\xff\xc3", "bad\\x{ff}\\x{c3}"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(vexl::log::escape_controls(c.in), c.out) << c.in;
}

// A forged line in agent text must stay inside its own line, in a string
// argument and in an error's descriptions alike; our own multi-line error
// rendering keeps its line breaks.
TEST(LogText, ArgumentsOfALogCallAreEscaped) {
  const std::string forged = "https://a\n2026-01-01T00:00:00.000000Z ERROR x: forged";
  EXPECT_EQ(fmt::format("{}", vexl::log::detail::loggable(forged)),
            "https://a\\n2026-01-01T00:00:00.000000Z ERROR x: forged");
  const vexl::Error error =
      vexl::Error("org.x.Failed: line one\nline two").context("Approve(" + forged + ")");
  EXPECT_EQ(fmt::format("{}", vexl::log::detail::loggable(error)),
            "Approve(https://a\\n2026-01-01T00:00:00.000000Z ERROR x: forged)\n\nCaused by:\n"
            "    org.x.Failed: line one\\nline two");
  EXPECT_EQ(fmt::format("{}", vexl::log::one_line(error)),
            "Approve(https://a\\n2026-01-01T00:00:00.000000Z ERROR x: forged): "
            "org.x.Failed: line one\\nline two");
  EXPECT_EQ(
      fmt::format("{} {}", vexl::log::detail::loggable(42), vexl::log::detail::loggable(true)),
      "42 true");
}
