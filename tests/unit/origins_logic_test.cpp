// SPDX-License-Identifier: GPL-3.0-or-later
#include "origins/logic.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <limits>
#include <optional>
#include <ostream>
#include <string>

namespace {

using vexl::origins::approval_date;
using vexl::origins::format_date;
using vexl::origins::normalise_origin;
using vexl::origins::row_subtitle;

struct NormaliseCase {
  const char* input;
  std::optional<std::string> expected; // nullopt: refused
};

void PrintTo(const NormaliseCase& c, std::ostream* os) {
  *os << '"' << c.input << '"';
}

class OriginsNormalise : public ::testing::TestWithParam<NormaliseCase> {};

TEST_P(OriginsNormalise, GivesTheOriginOrRefuses) {
  EXPECT_EQ(normalise_origin(GetParam().input), GetParam().expected);
}

// One case a line.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Origins, OriginsNormalise,
    ::testing::Values(
        // Accepted
        NormaliseCase{"  HTTPS://Example.COM  ", "https://example.com"},
        NormaliseCase{"https://example.com/", "https://example.com"},
        NormaliseCase{"https://example.com/shop/cart", "https://example.com"},
        NormaliseCase{"https://example.com/?q=1", "https://example.com"},
        NormaliseCase{"https://example.com:8443", "https://example.com:8443"},
        NormaliseCase{"http://localhost:3000", "http://localhost:3000"},
        NormaliseCase{"HtTp://LOCALHOST:3000/x", "http://localhost:3000"},
        // Only the host part's letters change; a user, a query without "/"
        // and non-ASCII letters stay as typed.
        NormaliseCase{"https://User@Example.com?Q=1", "https://user@example.com?q=1"},
        NormaliseCase{"https://ÉCOLE.example", "https://École.example"},
        NormaliseCase{"https://a.example://b/c", "https://a.example:"},
        // Unicode white space at both ends: tab, newline, NBSP, ideographic
        // space, line separator, next line.
        NormaliseCase{"\t\nhttps://example.com\r\n", "https://example.com"},
        NormaliseCase{"\u00a0https://example.com\u00a0", "https://example.com"},
        NormaliseCase{"\u3000https://example.com\u3000", "https://example.com"},
        NormaliseCase{"\u2028\u0085https://example.com\u2029", "https://example.com"},
        // Refused
        NormaliseCase{"example.com", std::nullopt},
        NormaliseCase{"ftp://example.com", std::nullopt},
        NormaliseCase{"://example.com", std::nullopt},
        NormaliseCase{"https://", std::nullopt},
        NormaliseCase{"https:///path", std::nullopt},
        NormaliseCase{"", std::nullopt},
        NormaliseCase{"   ", std::nullopt},
        NormaliseCase{"\u00a0\u3000", std::nullopt},
        NormaliseCase{"https:/example.com", std::nullopt},
        NormaliseCase{"httpss://example.com", std::nullopt},
        NormaliseCase{" https ://example.com", std::nullopt},
        // White space inside is text, not trimmed: the scheme is then wrong.
        NormaliseCase{"\u00a0 \u00a0https\u00a0://example.com", std::nullopt},
        // A zero-width space is not white space, so the scheme keeps it.
        NormaliseCase{"\u200bhttps://example.com", std::nullopt}));
// clang-format on

// Sets the local zone for one test, as TZ does for the program.
class ScopedTz {
public:
  explicit ScopedTz(const char* zone) {
    if (const char* old = g_getenv("TZ"))
      saved_ = old;
    set(zone);
  }
  ~ScopedTz() {
    if (saved_)
      set(saved_->c_str());
    else
      set(nullptr);
  }
  // GLib reads TZ again whenever it changes.
  static void set(const char* zone) {
    if (zone != nullptr)
      g_setenv("TZ", zone, TRUE);
    else
      g_unsetenv("TZ");
    tzset();
  }

private:
  std::optional<std::string> saved_;
};

TEST(OriginsDate, ApprovalTimeInTheLocalZone) {
  struct Case {
    const char* zone;
    std::uint64_t seconds;
    const char* expected;
  };
  const Case cases[] = {
      {"UTC", 0, "1970-01-01 00:00"},
      {"Asia/Tokyo", 0, "1970-01-01 09:00"},
      {"+05:30", 0, "1970-01-01 05:30"},
      // 2025-03-01 14:07:59 UTC: seconds are cut, not rounded.
      {"UTC", 1740838079, "2025-03-01 14:07"},
      {"America/Los_Angeles", 1740838079, "2025-03-01 06:07"},
      // Summer time: Berlin is two hours ahead in July.
      {"Europe/Berlin", 1751374800, "2025-07-01 15:00"},
  };
  for (const auto& c : cases) {
    const ScopedTz tz(c.zone);
    EXPECT_EQ(approval_date(c.seconds), c.expected) << c.zone << " " << c.seconds;
  }
}

TEST(OriginsDate, BeyondLocalDatesShowsRawSeconds) {
  const std::uint64_t int64_max = std::numeric_limits<std::int64_t>::max();
  // 253402300799 is 9999-12-31 23:59:59 UTC, GLib's last second there;
  // where the year 10000 begins depends on the zone.
  struct Case {
    const char* zone;
    std::uint64_t seconds;
    const char* date; // nullptr: none, "@" + seconds is shown
  };
  const Case cases[] = {
      {"UTC", 253402300799, "9999-12-31 23:59"},
      {"UTC", 253402300800, nullptr},
      {"+01:00", 253402300799, nullptr},
      {"-05:00", 253402300800, "9999-12-31 19:00"},
      // Beyond every zone; the last two would wrap to negative times if
      // taken as signed.
      {"UTC", int64_max, nullptr},
      {"UTC", int64_max + 1, nullptr},
      {"UTC", UINT64_MAX, nullptr},
      {"-12:00", UINT64_MAX, nullptr},
  };
  for (const auto& c : cases) {
    const ScopedTz tz(c.zone);
    const std::string expected =
        c.date != nullptr ? std::string(c.date) : "@" + std::to_string(c.seconds);
    EXPECT_EQ(approval_date(c.seconds), expected) << c.zone << " " << c.seconds;
  }
}

TEST(OriginsDate, FormattingFailureIsInvalidDate) {
  GDateTime* when = g_date_time_new_from_unix_utc(0);
  EXPECT_EQ(format_date(when, "%Y-%m-%d"), "1970-01-01");
  EXPECT_EQ(format_date(when, "%Q"), "Invalid date");
  g_date_time_unref(when);
}

TEST(OriginsSubtitle, ShowsDateAndSourceLiterally) {
  const ScopedTz tz("UTC");
  EXPECT_EQ(row_subtitle(0, "prompt"), "Approved 1970-01-01 00:00 \u00b7 source: prompt");
  EXPECT_EQ(row_subtitle(1740838079, "web <ui> & co"),
            "Approved 2025-03-01 14:07 \u00b7 source: web <ui> & co");
  EXPECT_EQ(row_subtitle(UINT64_MAX, ""), "Approved @18446744073709551615 \u00b7 source: ");
  // A source from the agent is made readable and bounded like any other text.
  EXPECT_EQ(row_subtitle(0, "web\u202e\n"),
            "Approved 1970-01-01 00:00 \u00b7 source: web\\u{202E}\\u{000A}");
  const std::string long_source = row_subtitle(0, std::string(1 << 20, 's'));
  EXPECT_LE(long_source.size(), 200u);
}

TEST(OriginsRow, LongOriginShortenedWithMoreInItsTooltip) {
  const std::string plain = "https://shop.example.com";
  EXPECT_EQ(vexl::origins::row_title(plain), plain);
  EXPECT_EQ(vexl::origins::row_tooltip(plain), std::nullopt);

  const std::string huge = "https://" + std::string(1 << 20, 'a') + ".example";
  const std::string title = vexl::origins::row_title(huge);
  EXPECT_EQ(g_utf8_strlen(title.c_str(), -1), long(vexl::origins::kRowOriginChars));
  EXPECT_TRUE(title.starts_with("https://aaa")) << title;
  EXPECT_TRUE(title.ends_with("aaa.example")) << title;
  const auto tooltip = vexl::origins::row_tooltip(huge);
  ASSERT_TRUE(tooltip);
  EXPECT_EQ(g_utf8_strlen(tooltip->c_str(), -1), long(vexl::origins::kRowTooltipChars));

  EXPECT_EQ(vexl::origins::left_out_text(0), "");
  EXPECT_EQ(vexl::origins::left_out_text(1), "1 more origin is not shown");
}

} // namespace
