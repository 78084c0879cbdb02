// SPDX-License-Identifier: GPL-3.0-or-later
#include "origins/logic.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <limits>
#include <memory>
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

void PrintTo(const NormaliseCase& c, std::ostream* os) { *os << '"' << c.input << '"'; }

class OriginsNormalise : public ::testing::TestWithParam<NormaliseCase> {};

TEST_P(OriginsNormalise, GivesTheOriginOrRefuses) {
  EXPECT_EQ(normalise_origin(GetParam().input), GetParam().expected);
}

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

// GTimeZone owned for one test.
struct ZoneUnref {
  void operator()(GTimeZone* z) const { g_time_zone_unref(z); }
};
using ZonePtr = std::unique_ptr<GTimeZone, ZoneUnref>;

ZonePtr zone(const char* identifier) {
  GTimeZone* z = g_time_zone_new_identifier(identifier);
  EXPECT_NE(z, nullptr) << identifier;
  return ZonePtr(z);
}

TEST(OriginsDate, EpochInAnExplicitZone) {
  EXPECT_EQ(approval_date(0, zone("UTC").get()), "1970-01-01 00:00");
  EXPECT_EQ(approval_date(0, zone("+05:30").get()), "1970-01-01 05:30");
  // 2025-03-01 14:07:59 UTC: seconds are cut, not rounded.
  EXPECT_EQ(approval_date(1740838079, zone("UTC").get()), "2025-03-01 14:07");
  EXPECT_EQ(approval_date(1740838079, zone("-08:00").get()), "2025-03-01 06:07");
}

TEST(OriginsDate, LocalZoneFollowsTz) {
  const char* saved = g_getenv("TZ");
  const std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;

  g_setenv("TZ", "UTC", TRUE);
  tzset();
  EXPECT_EQ(approval_date(0), "1970-01-01 00:00");
  g_setenv("TZ", "Asia/Tokyo", TRUE);
  tzset();
  EXPECT_EQ(approval_date(0), "1970-01-01 09:00");

  if (previous)
    g_setenv("TZ", previous->c_str(), TRUE);
  else
    g_unsetenv("TZ");
  tzset();
}

TEST(OriginsDate, BeyondLocalDatesShowsRawSeconds) {
  const std::uint64_t int64_max = std::numeric_limits<std::int64_t>::max();
  // 253402300799 is 9999-12-31 23:59:59 UTC, the last second GLib can hold.
  const std::uint64_t cases[] = {
      253402300800,       // year 10000
      int64_max,          // the largest that fits a signed 64-bit number
      int64_max + 1,      // would wrap to the most negative
      UINT64_MAX,         // would wrap to -1, i.e. 1969-12-31 23:59
  };
  for (const std::uint64_t seconds : cases) {
    EXPECT_EQ(approval_date(seconds, zone("UTC").get()), "@" + std::to_string(seconds));
    EXPECT_EQ(approval_date(seconds), "@" + std::to_string(seconds));
  }
  EXPECT_EQ(approval_date(253402300799, zone("UTC").get()), "9999-12-31 23:59");
  // The last UTC second is already the year 10000 one hour further east.
  EXPECT_EQ(approval_date(253402300799, zone("+01:00").get()), "@253402300799");
}

TEST(OriginsDate, FormattingFailureIsInvalidDate) {
  GDateTime* when = g_date_time_new_from_unix_utc(0);
  EXPECT_EQ(format_date(when, "%Y-%m-%d"), "1970-01-01");
  EXPECT_EQ(format_date(when, "%Q"), "Invalid date");
  g_date_time_unref(when);
}

TEST(OriginsSubtitle, ShowsDateAndSourceLiterally) {
  const ZonePtr utc = zone("UTC");
  EXPECT_EQ(row_subtitle(0, "prompt", utc.get()), "Approved 1970-01-01 00:00 \u00b7 source: prompt");
  EXPECT_EQ(row_subtitle(1740838079, "web <ui> & co", utc.get()),
            "Approved 2025-03-01 14:07 \u00b7 source: web <ui> & co");
  EXPECT_EQ(row_subtitle(UINT64_MAX, "", utc.get()),
            "Approved @18446744073709551615 \u00b7 source: ");
}

} // namespace
