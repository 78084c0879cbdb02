// SPDX-License-Identifier: GPL-3.0-or-later
#include "logs/timeline.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace vexl::logs {
void PrintTo(const Instant& instant, std::ostream* os) {
  *os << instant.unix_seconds << "s+" << instant.nanoseconds << "ns";
}
} // namespace vexl::logs

namespace {

using namespace std::chrono;
using namespace std::string_literals;
using namespace vexl::logs;

Instant utc(sys_days day, nanoseconds time_of_day) {
  return Instant::from(system_clock::time_point(day + time_of_day));
}

// A fixed zone with a clock change each way in 2025, and a fixed "now".
class BerlinClock {
public:
  BerlinClock() : zone_(g_time_zone_new_identifier("Europe/Berlin")) {}
  bool available() const { return zone_ != nullptr; }
  LineClock clock() const {
    return {zone_.get(), [] { return kNow; }};
  }
  static constexpr Instant kNow{2000000000, 42}; // 2033-05-18, after every stamp below

private:
  TimeZonePtr zone_;
};

#define REQUIRE_BERLIN(berlin)                                                                     \
  if (!(berlin).available())                                                                       \
  GTEST_SKIP() << "no time zone data for Europe/Berlin"

// --- Decoding ------------------------------------------------------------------

TEST(LogRecordDecode, ZplReplyTakesListedKeysAndSkipsTheRest) {
  const auto reply = decode_zpl_log(R"({
    "path": "/var/log/zpl.jsonl",
    "extra": {"ts": 1, "entries": [1, {"path": null}], "error": {"error": []}},
    "entries": [
      {"ts": "2025-03-01T13:07:12Z", "src": "http", "uid": "usb:1", "origin": "https://a.example",
       "bytes": 2048, "zpl": "^XA\r\n^XZ", "truncated": true, "error": "paper out",
       "more": [[{"uid": 5}]], "bytes_sent": "x"},
      {"ts": "t", "src": "dbus", "uid": "net:2", "error": null},
      {"uid": "u", "src": "s", "ts": "", "bytes": -9223372036854775808},
      {"uid": "u", "src": "s", "ts": "", "bytes": 9223372036854775807}
    ],
    "error": null,
    "zzz": null
  })");
  ASSERT_TRUE(reply) << reply.error().one_line();
  EXPECT_EQ(reply->path, "/var/log/zpl.jsonl");
  EXPECT_FALSE(reply->error.has_value());
  ASSERT_EQ(reply->entries.size(), 4u);

  const ZplLogEntry& full = reply->entries[0];
  EXPECT_EQ(full.ts, "2025-03-01T13:07:12Z");
  EXPECT_EQ(full.src, "http");
  EXPECT_EQ(full.uid, "usb:1");
  EXPECT_EQ(full.origin, "https://a.example");
  EXPECT_EQ(full.bytes, 2048);
  EXPECT_EQ(full.zpl, "^XA\r\n^XZ");
  EXPECT_TRUE(full.truncated);
  EXPECT_EQ(full.error, "paper out");

  const ZplLogEntry& sparse = reply->entries[1];
  EXPECT_EQ(sparse.uid, "net:2");
  EXPECT_EQ(sparse.origin, "");
  EXPECT_EQ(sparse.bytes, 0);
  EXPECT_EQ(sparse.zpl, "");
  EXPECT_FALSE(sparse.truncated);
  EXPECT_EQ(sparse.error, "");

  EXPECT_EQ(reply->entries[2].bytes, INT64_MIN);
  EXPECT_EQ(reply->entries[3].bytes, INT64_MAX);
}

TEST(LogRecordDecode, ReplyErrorIsSetEvenWhenEmpty) {
  struct Case {
    const char* body;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {R"({"error": ""})", ""},
      {R"({"error": "cannot open log"})", "cannot open log"},
      {R"({"error": null})", std::nullopt},
      {R"({})", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto zpl = decode_zpl_log(c.body);
    ASSERT_TRUE(zpl) << c.body;
    EXPECT_EQ(zpl->error, c.error) << c.body;
    const auto agent = decode_agent_log(c.body);
    ASSERT_TRUE(agent) << c.body;
    EXPECT_EQ(agent->error, c.error) << c.body;
  }
}

TEST(LogRecordDecode, AgentReplyTakesListedKeysAndSkipsTheRest) {
  const auto reply = decode_agent_log(
      "{\"path\": \"/tmp/agent.log\", \"entries\": [\"one\", \"\", \"tab\\there \u00e9\"],"
      " \"note\": \"showing the last 3 lines\", \"lines\": 3, \"error\": null}\n");
  ASSERT_TRUE(reply) << reply.error().one_line();
  EXPECT_EQ(reply->path, "/tmp/agent.log");
  EXPECT_EQ(reply->entries, (std::vector<std::string>{"one", "", "tab\there \u00e9"}));
  EXPECT_EQ(reply->note, "showing the last 3 lines");
  EXPECT_FALSE(reply->error.has_value());

  const auto bare = decode_agent_log(R"({"note": null})");
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->note.has_value());
  EXPECT_TRUE(bare->entries.empty());
  EXPECT_EQ(bare->path, "");
}

// Records the whole reply refuses, with the reader's exact text.
TEST(LogRecordDecode, ZplReplyRefusesBrokenRecords) {
  const std::string job = R"("ts": "2025-03-01T13:07:12Z", "src": "http", "uid": "u")";
  struct Case {
    std::string body;
    const char* error;
  };
  const Case cases[] = {
      {R"({"entries": [{"ts": "x", "src": "http"}]})", "entries[0]: missing field `uid`"},
      {R"({"entries": [{"src": "http", "uid": "u"}]})", "entries[0]: missing field `ts`"},
      {"{\"entries\": [{" + job + "}, {" + job + ", \"bytes\": 1.5}]}",
       "entries[1].bytes: expected a signed 64-bit integer, found number 1.5"},
      {"{\"entries\": [{" + job + ", \"bytes\": 1e2}]}",
       "entries[0].bytes: expected a signed 64-bit integer, found number 1e2"},
      {"{\"entries\": [{" + job + ", \"bytes\": 9223372036854775808}]}",
       "entries[0].bytes: expected a signed 64-bit integer, found integer 9223372036854775808 "
       "(out of range)"},
      {"{\"entries\": [{" + job + ", \"bytes\": -9223372036854775809}]}",
       "entries[0].bytes: expected a signed 64-bit integer, found number -9223372036854775809"},
      {"{\"entries\": [{" + job + ", \"bytes\": \"12\"}]}",
       "entries[0].bytes: expected a signed 64-bit integer, found string"},
      {"{\"entries\": [{" + job + ", \"ts\": \"again\"}]}", "entries[0]: duplicate field `ts`"},
      {"{\"entries\": [{" + job + ", \"origin\": null}]}",
       "entries[0].origin: expected a string, found null"},
      {"{\"entries\": [{" + job + ", \"truncated\": 1}]}",
       "entries[0].truncated: expected a boolean, found integer 1"},
      {"{\"entries\": [{" + job + ", \"error\": false}]}",
       "entries[0].error: expected a string or null, found boolean false"},
      {R"({"entries": [{"ts": 5, "src": "s", "uid": "u"}]})",
       "entries[0].ts: expected a string, found integer 5"},
      {"{\"entries\": [{" + job + "}, \"job\"]}", "entries[1]: expected an object, found string"},
      {R"({"entries": null})", "entries: expected an array, found null"},
      {R"({"entries": {}})", "entries: expected an array, found object"},
      {R"({"path": null})", "path: expected a string, found null"},
      {R"({"error": null, "error": "x"})", "duplicate field `error`"},
      {R"({"path": "a", "path": "a"})", "duplicate field `path`"},
      {R"([])", "expected a JSON object, found array"},
      {R"("text")", "expected a JSON object, found string"},
  };
  for (const auto& c : cases) {
    const auto reply = decode_zpl_log(c.body);
    ASSERT_FALSE(reply) << c.body;
    EXPECT_EQ(reply.error().one_line(), c.error) << c.body;
  }
}

TEST(LogRecordDecode, AgentReplyRefusesBrokenRecords) {
  struct Case {
    const char* body;
    const char* error;
  };
  const Case cases[] = {
      {R"({"entries": ["a", 5]})", "entries[1]: expected a string, found integer 5"},
      {R"({"entries": ["a", null]})", "entries[1]: expected a string, found null"},
      {R"({"entries": [["a"]]})", "entries[0]: expected a string, found array"},
      {R"({"note": 3})", "note: expected a string or null, found integer 3"},
      {R"({"note": "a", "note": null})", "duplicate field `note`"},
      {R"({"entries": [], "entries": []})", "duplicate field `entries`"},
      {R"({"path": true})", "path: expected a string, found boolean true"},
      {R"(null)", "expected a JSON object, found null"},
  };
  for (const auto& c : cases) {
    const auto reply = decode_agent_log(c.body);
    ASSERT_FALSE(reply) << c.body;
    EXPECT_EQ(reply.error().one_line(), c.error) << c.body;
  }
}

// Unlisted keys are skipped whatever they hold, and only a listed key can be
// a duplicate.
TEST(LogRecordDecode, SkippedValuesAreNotChecked) {
  const char* bodies[] = {
      R"({"x": {"a": 1, "a": 2}, "path": "p"})",
      R"({"x": {"path": 1}, "path": "p", "y": {"path": null}})",
      R"({"x": [[[{"entries": 1.5}]]], "path": "p", "x": 2})",
      R"({"x": 1e300, "y": 18446744073709551616, "z": -1.5e-300, "path": "p"})",
  };
  for (const char* body : bodies) {
    const auto zpl = decode_zpl_log(body);
    ASSERT_TRUE(zpl) << body << ": " << zpl.error().one_line();
    EXPECT_EQ(zpl->path, "p");
    const auto agent = decode_agent_log(body);
    ASSERT_TRUE(agent) << body << ": " << agent.error().one_line();
    EXPECT_EQ(agent->path, "p");
  }
}

TEST(LogRecordDecode, OnlyWhiteSpaceMayFollowTheReply) {
  EXPECT_TRUE(decode_zpl_log("{} \t\r\n "));
  EXPECT_TRUE(decode_agent_log("\n {}\n"));
  for (const char* body : {"{} {}", "{}x", "{},", "{}\n[]"}) {
    const auto reply = decode_zpl_log(body);
    ASSERT_FALSE(reply) << body;
    EXPECT_NE(reply.error().one_line().find("expected end of input"), std::string::npos)
        << reply.error().one_line();
  }
}

// Syntax errors end with the position the reader stopped at.
TEST(LogRecordDecode, SyntaxErrorsNameLineAndColumn) {
  struct Case {
    std::string body;
    const char* ending;
  };
  const Case cases[] = {
      {"", " at line 1 column 1"},
      {"{", " at line 1 column 2"},
      {"{} {}", " at line 1 column 4"},
      // The line end that ends a bad literal is the last byte of its line.
      {"{\n  \"path\": tru\n}", " at line 2 column 14"},
      // A token is reported where it ends.
      {"{\"x\": [\n1,\n2\n\"three\"]}", " at line 4 column 7"},
      // A control character inside a string.
      {"{\"path\": \"a\tb\"}", " at line 1 column 12"},
      // Broken UTF-8 inside a string.
      {"{\"path\": \"a\xff\"}", " at line 1 column 12"},
      // Lone surrogate escape.
      {R"({"path": "\ud800"})", " at line 1 column 17"},
      {"{\"x\": 01}", " at line 1 column 8"},
      // The reader refuses a number beyond a double even where it is skipped.
      {"{\"x\": 1e400}", " at line 1 column 11"},
      {"/* c */ {}", " at line 1 column 1"},
  };
  for (const auto& c : cases) {
    for (const auto& error : {decode_zpl_log(c.body).error(), decode_agent_log(c.body).error()}) {
      const std::string text = error.one_line();
      EXPECT_TRUE(text.ends_with(c.ending)) << c.body << " gave: " << text;
      EXPECT_FALSE(text.starts_with("[json.exception")) << text;
      EXPECT_TRUE(g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) << text;
    }
  }
}

// A fault deep inside a 16 KB job quotes only the end of the broken token.
TEST(LogRecordDecode, LongBrokenTokenIsQuotedShort) {
  const std::string zpl(16 * 1024, 'Z');
  const std::string body = "{\"entries\": [{\"zpl\": \"" + zpl + "\xc3\x28\"}]}";
  const auto reply = decode_zpl_log(body);
  ASSERT_FALSE(reply);
  const std::string text = reply.error().one_line();
  EXPECT_LT(text.size(), 300u) << text;
  // The reader stops at the byte after the broken lead byte.
  EXPECT_TRUE(text.ends_with(fmt::format(" at line 1 column {}", 22 + zpl.size() + 2))) << text;
  EXPECT_TRUE(g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr));
}

// The largest reply the panel asks for: 500 jobs of 16 KB.
TEST(LogRecordDecode, FullZplLogDecodesWhole) {
  std::string body = R"({"path": "/var/log/zpl.jsonl", "entries": [)";
  const std::string zpl = std::string(16 * 1024 - 5, 'A') + "\\n^XZ\\r";
  for (int i = 0; i < 500; ++i)
    body +=
        fmt::format(R"({}{{"ts": "2025-03-01T13:{:02}:{:02}.5Z", "src": "http", "uid": "usb:{}",)"
                    R"( "origin": "https://shop.example", "bytes": {}, "zpl": "{}",)"
                    R"( "truncated": true, "error": null}})",
                    i == 0 ? "" : ",", i / 60, i % 60, i, 20000 + i, zpl);
  body += "]}";

  const auto started = steady_clock::now();
  const auto reply = decode_zpl_log(body);
  const auto elapsed = duration_cast<milliseconds>(steady_clock::now() - started);
  ASSERT_TRUE(reply) << reply.error().one_line();
  ASSERT_EQ(reply->entries.size(), 500u);
  EXPECT_EQ(reply->entries[499].uid, "usb:499");
  EXPECT_EQ(reply->entries[499].bytes, 20499);
  EXPECT_EQ(reply->entries[499].zpl.size(), 16u * 1024);
  EXPECT_TRUE(reply->entries[499].zpl.ends_with("\n^XZ\r"));
  // Generous: a regression to copying or re-scanning shows as seconds.
  EXPECT_LT(elapsed, 1000ms) << body.size() << " bytes";
  RecordProperty("decode_ms", static_cast<int>(elapsed.count()));
}

// --- Times ---------------------------------------------------------------------

TEST(LogRecordTime, ReadsRfc3339) {
  const sys_days day = 2025y / 3 / 1;
  const Instant at_1307 = utc(day, 13h + 7min + 12s);
  struct Case {
    const char* text;
    Instant expected;
  };
  const Case cases[] = {
      {"2025-03-01T13:07:12Z", at_1307},
      {"2025-03-01t13:07:12z", at_1307},
      {"2025-03-01 13:07:12Z", at_1307},
      {"2025-03-01T14:07:12+01:00", at_1307},
      {"2025-03-01T08:37:12-04:30", at_1307},
      {"2025-03-01T13:07:12-00:00", at_1307},
      {"2025-03-02T12:07:12+23:00", at_1307},
      {"2025-03-01T13:07:12.5Z", utc(day, 13h + 7min + 12s + 500ms)},
      {"2025-03-01T13:07:12.123456789Z", utc(day, 13h + 7min + 12s + 123456789ns)},
      // Past nanoseconds the digits are dropped, not rounded.
      {"2025-03-01T13:07:12.1234567899999Z", utc(day, 13h + 7min + 12s + 123456789ns)},
      {"2024-02-29T00:00:00Z", utc(2024y / 2 / 29, 0ns)},
      {"2016-12-31T23:59:60Z", utc(2017y / 1 / 1, 0ns)},
      // Before the epoch the fraction still counts forward.
      {"1969-12-31T23:59:59.25Z", Instant{-1, 250000000}},
      // Outside what 64-bit nanoseconds could hold.
      {"0001-01-01T00:00:00Z", Instant{-62135596800, 0}},
      {"9999-12-31T23:59:59.999999999Z", Instant{253402300799, 999999999}},
  };
  for (const auto& c : cases) {
    const auto instant = parse_rfc3339(c.text);
    ASSERT_TRUE(instant.has_value()) << c.text;
    EXPECT_EQ(*instant, c.expected) << c.text;
  }
}

TEST(LogRecordTime, RefusesWhatIsNotRfc3339) {
  const char* texts[] = {
      "",
      "2025-03-01",
      "2025-03-01T13:07Z",
      "2025-03-01T13:07:12",
      "2025-03-01T13:07:12.Z",
      "2025-03-01T13:07:12,5Z",
      "2025-03-01X13:07:12Z",
      "2025-03-01T13:07:12+0100",
      "2025-03-01T13:07:12+01",
      "2025-03-01T13:07:12+24:00",
      "2025-03-01T13:07:12+01:60",
      "2025-03-01T13:07:12 Z",
      " 2025-03-01T13:07:12Z",
      "2025-03-01T13:07:12Z ",
      "2025-3-01T13:07:12Z",
      "+2025-03-01T13:07:12Z",
      "2025/03/01 13:07:12.123456",
      "2025-02-29T00:00:00Z",
      "2025-04-31T00:00:00Z",
      "2025-13-01T00:00:00Z",
      "2025-00-01T00:00:00Z",
      "2025-03-00T00:00:00Z",
      "2025-03-01T24:00:00Z",
      "2025-03-01T13:60:00Z",
      "2025-03-01T13:07:61Z",
      "2025-03-01T13:07:12ZZ",
  };
  for (const char* text : texts)
    EXPECT_FALSE(parse_rfc3339(text).has_value()) << text;
}

TEST(LogRecordTime, LocalStampNeedsOneInstant) {
  const BerlinClock berlin;
  REQUIRE_BERLIN(berlin);
  GTimeZone* zone = berlin.clock().zone;
  struct Case {
    const char* stamp;
    std::optional<Instant> expected;
  };
  const Case cases[] = {
      {"2025/03/01 14:07:12.123456", utc(2025y / 3 / 1, 13h + 7min + 12s + 123456us)},
      {"2025/07/01 12:00:00.000000", utc(2025y / 7 / 1, 10h)},
      // Spring forward: 02:00 to 02:59:59 do not exist.
      {"2025/03/30 01:59:59.999999", utc(2025y / 3 / 30, 59min + 59s + 999999us)},
      {"2025/03/30 02:00:00.000000", std::nullopt},
      {"2025/03/30 02:30:00.000000", std::nullopt},
      {"2025/03/30 03:00:00.000000", utc(2025y / 3 / 30, 1h)},
      // Fall back: 02:00 to 02:59:59 happen twice.
      {"2025/10/26 01:59:59.000000", utc(2025y / 10 / 25, 23h + 59min + 59s)},
      {"2025/10/26 02:30:00.000000", std::nullopt},
      {"2025/10/26 02:59:59.999999", std::nullopt},
      {"2025/10/26 03:00:00.000000", utc(2025y / 10 / 26, 2h)},
      // Other shapes.
      {"2025/03/01 14:07:12.123 ab", std::nullopt},
      {"2025/03/01 14:07:12.12345", std::nullopt},
      {"2025/03/01 14:07:12.1234567", std::nullopt},
      {"2025-03-01 14:07:12.123456", std::nullopt},
      {"2025/03/01T14:07:12.123456", std::nullopt},
      {"2025/3/1 14:07:12.123456XX", std::nullopt},
      {"2025/02/29 14:07:12.123456", std::nullopt},
      {"2025/03/01 24:00:00.000000", std::nullopt},
      {"2025/03/01 14:07:60.000000", std::nullopt},
      {"2025/03/01 14:07:12 123456", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse_local_stamp(c.stamp, zone), c.expected) << c.stamp;
}

// --- Agent lines ---------------------------------------------------------------

TEST(TimelineAgentLine, CutsTimestampAndPlacesLine) {
  const BerlinClock berlin;
  REQUIRE_BERLIN(berlin);
  const Instant now = BerlinClock::kNow;
  const Instant stamped = utc(2025y / 3 / 1, 13h + 7min + 12s + 123456us);
  struct Case {
    std::string line;
    Instant instant;
    std::string message;
  };
  const Case cases[] = {
      {"2025/03/01 14:07:12.123456 printer usb:1 ready", stamped, "printer usb:1 ready"},
      // The byte after the timestamp is cut whatever it is.
      {"2025/03/01 14:07:12.123456|M", stamped, "M"},
      // Exactly 27 bytes: read, but nothing would be left, so kept whole.
      {"2025/03/01 14:07:12.123456 ", stamped, "2025/03/01 14:07:12.123456 "},
      // 26 bytes are too short to be read.
      {"2025/03/01 14:07:12.123456", now, "2025/03/01 14:07:12.123456"},
      // A three-digit fraction: no timestamp, yet 27 bytes are cut.
      {"2025/03/01 14:07:12.123 listening on 127.0.0.1:9100", now, "tening on 127.0.0.1:9100"},
      {"2025/03/30 02:30:00.000000 in the gap", now, "in the gap"},
      {"2025/10/26 02:30:00.000000 twice", now, "twice"},
      {"no timestamp at all, but long enough to be cut", now, "ng enough to be cut"},
      {"short", now, "short"},
      {"", now, ""},
      // A character across byte 27 keeps the line whole, even after a good stamp.
      {"2025/03/01 14:07:12.123456\u00e9t\u00e9", now, "2025/03/01 14:07:12.123456\u00e9t\u00e9"},
      {"2025/03/01 14:07:12.12345\u20ac rest", now, "2025/03/01 14:07:12.12345\u20ac rest"},
      // A character starting at byte 27 is cut cleanly.
      {"2025/03/01 14:07:12.123456 \u00e9t\u00e9", stamped, "\u00e9t\u00e9"},
      {"2025/03/01 14:07:12.12345\u00e9 rest", now, " rest"},
  };
  for (const auto& c : cases) {
    const AgentLine placed = read_agent_line(c.line, berlin.clock());
    EXPECT_EQ(placed.instant, c.instant) << c.line;
    EXPECT_EQ(placed.message.text, c.message) << c.line;
  }
}

// --- Replies beyond the requests' limits ------------------------------------------

std::string zpl_jobs_body(const std::vector<std::string>& timestamps) {
  std::string body = R"({"entries": [)";
  for (std::size_t i = 0; i < timestamps.size(); ++i)
    body += fmt::format(R"({}{{"ts": "{}", "src": "http", "uid": "{}"}})", i > 0 ? "," : "",
                        timestamps[i], i);
  return body + "]}";
}

std::string agent_lines_body(const std::vector<std::string>& lines) {
  std::string body = R"({"entries": [)";
  for (std::size_t i = 0; i < lines.size(); ++i)
    body += fmt::format(R"({}"{}")", i > 0 ? "," : "", lines[i]);
  return body + "]}";
}

// The newest entries by the timeline's order stay, in the agent's order;
// a job that cannot be placed in time goes first.
TEST(LogRecordBounds, OversizedRepliesKeepTheNewest) {
  const BerlinClock berlin;
  REQUIRE_BERLIN(berlin);
  const auto ts = [](int minute) { return fmt::format("2025-03-01T12:{:02}:00Z", minute); };
  const auto line = [](int minute, const char* text) {
    return fmt::format("2025/03/01 13:{:02}:00.000000 {}", minute, text);
  };
  const struct {
    const char* name;
    std::vector<std::string> stamps;
    std::vector<std::string> kept; // uids in order
  } jobs[] = {
      {"oldest first", {ts(1), ts(2), ts(3), ts(4), ts(5)}, {"2", "3", "4"}},
      {"newest first", {ts(5), ts(4), ts(3), ts(2), ts(1)}, {"0", "1", "2"}},
      {"shuffled", {ts(3), ts(1), ts(4), ts(1), ts(5)}, {"0", "2", "4"}},
      // Ties: later in the agent's order is newer, as in the timeline.
      {"all tied", {ts(1), ts(1), ts(1), ts(1), ts(1)}, {"2", "3", "4"}},
      {"unplaceable first to go", {ts(1), "no time", ts(2), "", ts(3)}, {"0", "2", "4"}},
      {"exactly the limit", {ts(1), "x", ts(2)}, {"0", "1", "2"}},
  };
  for (const auto& c : jobs) {
    const auto reply = decode_zpl_log(zpl_jobs_body(c.stamps), 3);
    ASSERT_TRUE(reply) << c.name << ": " << reply.error().one_line();
    std::vector<std::string> uids;
    for (const ZplLogEntry& job : reply->entries)
      uids.push_back(job.uid);
    EXPECT_EQ(uids, c.kept) << c.name;
    EXPECT_EQ(reply->left_out, c.stamps.size() - c.kept.size()) << c.name;
  }

  const struct {
    const char* name;
    std::vector<std::string> lines;
    std::vector<std::string> kept;
  } agent_cases[] = {
      {"oldest first",
       {line(1, "a"), line(2, "b"), line(3, "c"), line(4, "d")},
       {line(2, "b"), line(3, "c"), line(4, "d")}},
      // A line without a timestamp is placed at the current time: newest.
      {"unstamped is newest",
       {"no stamp", line(4, "d"), line(1, "a"), line(3, "c"), line(2, "b")},
       {"no stamp", line(4, "d"), line(3, "c")}},
      {"all tied",
       {line(1, "a"), line(1, "b"), line(1, "c"), line(1, "d")},
       {line(1, "b"), line(1, "c"), line(1, "d")}},
      {"exactly the limit", {"x", "y", "z"}, {"x", "y", "z"}},
  };
  for (const auto& c : agent_cases) {
    const auto reply = decode_agent_log(agent_lines_body(c.lines), berlin.clock(), 3);
    ASSERT_TRUE(reply) << c.name << ": " << reply.error().one_line();
    EXPECT_EQ(reply->entries, c.kept) << c.name;
    EXPECT_EQ(reply->left_out, c.lines.size() - c.kept.size()) << c.name;
  }
}

// Without a limit given, the decoders keep what the requests ask for.
TEST(LogRecordBounds, DefaultLimitsAreTheRequests) {
  std::vector<std::string> stamps;
  std::vector<std::string> lines;
  for (int i = 0; i < 1200; ++i) {
    stamps.push_back(fmt::format("2025-03-01T{:02}:{:02}:00Z", i / 60, i % 60));
    lines.push_back(fmt::format("2025/03/01 {:02}:{:02}:00.000000 l{}", i / 60, i % 60, i));
  }
  const auto zpl = decode_zpl_log(zpl_jobs_body(stamps));
  ASSERT_TRUE(zpl) << zpl.error().one_line();
  ASSERT_EQ(zpl->entries.size(), kZplLogLimit);
  EXPECT_EQ(zpl->entries.front().uid, "700");
  EXPECT_EQ(zpl->entries.back().uid, "1199");
  EXPECT_EQ(zpl->left_out, 700u);

  const TimeZonePtr utc_zone(g_time_zone_new_utc());
  const LineClock clock{utc_zone.get(), [] { return BerlinClock::kNow; }};
  const auto agent = decode_agent_log(agent_lines_body(lines), clock);
  ASSERT_TRUE(agent) << agent.error().one_line();
  ASSERT_EQ(agent->entries.size(), kAgentLogLimit);
  EXPECT_TRUE(agent->entries.front().ends_with(" l200")) << agent->entries.front();
  EXPECT_EQ(agent->left_out, 200u);
}

// Entries past the limit are still read strictly, and errors name them by
// their place in the reply.
TEST(LogRecordBounds, EntriesBeyondTheLimitAreStillChecked) {
  const struct {
    std::string body;
    const char* error;
  } cases[] = {
      {R"({"entries": [{"ts": "", "src": "", "uid": "0"}, {"ts": "", "src": ""}]})",
       "entries[1]: missing field `uid`"},
      {R"({"entries": [{"ts": "", "src": "", "uid": "0"}, 7]})",
       "entries[1]: expected an object, found integer 7"},
      {R"({"entries": [{"ts": "", "src": "", "uid": "0"}, {"bytes": 1.5}]})",
       "entries[1].bytes: expected a signed 64-bit integer, found number 1.5"},
  };
  for (const auto& c : cases) {
    const auto reply = decode_zpl_log(c.body, 1);
    ASSERT_FALSE(reply) << c.body;
    EXPECT_EQ(reply.error().one_line(), c.error);
  }
  const BerlinClock berlin;
  REQUIRE_BERLIN(berlin);
  const auto agent = decode_agent_log(R"({"entries": ["a", "b", null]})", berlin.clock(), 1);
  ASSERT_FALSE(agent);
  EXPECT_EQ(agent.error().one_line(), "entries[2]: expected a string, found null");
}

// Hostile bodies: megabyte strings come through whole, deep nesting is
// skipped or refused without exhausting the stack.
TEST(LogRecordBounds, HostileBodies) {
  const std::string mega(1 << 20, 'x');
  const std::string job = R"({"ts": "2025-03-01T12:00:00Z", "src": "http", "uid": ")" + mega +
                          R"(", "origin": ")" + mega + R"(", "zpl": ")" + mega + R"("})";
  const auto zpl = decode_zpl_log(R"({"entries": [)" + job + "," + job + "]}", 1);
  ASSERT_TRUE(zpl) << zpl.error().one_line();
  ASSERT_EQ(zpl->entries.size(), 1u);
  EXPECT_EQ(zpl->entries[0].zpl.size(), mega.size());
  EXPECT_EQ(zpl->left_out, 1u);

  const auto line = decode_agent_log(R"({"entries": [")" + mega + R"("], "note": ")" + mega + "\"}");
  ASSERT_TRUE(line) << line.error().one_line();
  EXPECT_EQ(line->entries, std::vector<std::string>{mega});

  constexpr int kDepth = 100000;
  const std::string deep = std::string(kDepth, '[') + std::string(kDepth, ']');
  for (const std::string& body : {R"({"x": )" + deep + R"(, "path": "p"})",
                                  R"({"entries": [{"ts": "", "src": "", "uid": "", "x": )" + deep +
                                      "}], \"path\": \"p\"}"}) {
    const auto skipped = decode_zpl_log(body);
    ASSERT_TRUE(skipped) << skipped.error().one_line();
    EXPECT_EQ(skipped->path, "p");
  }
  const auto agent_skipped = decode_agent_log(R"({"x": )" + deep + R"(, "path": "p"})");
  ASSERT_TRUE(agent_skipped) << agent_skipped.error().one_line();
  EXPECT_EQ(agent_skipped->path, "p");
  const auto listed = decode_agent_log(R"({"entries": )" + deep + "}");
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().one_line(), "entries[0]: expected a string, found array");
  const auto unclosed = decode_zpl_log(R"({"x": )" + std::string(kDepth, '['));
  ASSERT_FALSE(unclosed);
  EXPECT_TRUE(unclosed.error().one_line().ends_with(fmt::format(" at line 1 column {}", kDepth + 7)))
      << unclosed.error().one_line();
}

// --- Merge ---------------------------------------------------------------------

ZplLogEntry job(std::string ts, std::string uid) {
  ZplLogEntry entry;
  entry.ts = std::move(ts);
  entry.src = "http";
  entry.uid = std::move(uid);
  return entry;
}

ZplLogResponse zpl_reply(std::vector<ZplLogEntry> entries) {
  return {"/var/log/zpl.jsonl", std::move(entries), std::nullopt};
}

AgentLogResponse agent_reply(std::vector<std::string> lines) {
  return {"/tmp/agent.log", std::move(lines), std::nullopt, "last 1000 lines"};
}

// "zpl:<uid>" or "agent:<message>" for each entry, in timeline order.
std::vector<std::string> labels(const LogSnapshot& snapshot) {
  std::vector<std::string> out;
  for (const TimelineEntry& entry : snapshot.entries)
    out.push_back(entry.zpl() != nullptr ? "zpl:" + entry.zpl()->uid
                                         : "agent:" + entry.agent()->text);
  return out;
}

TEST(TimelineMerge, SortsByInstantKeepingTiesInOrder) {
  const BerlinClock berlin;
  REQUIRE_BERLIN(berlin);
  // 13:07:12.123456Z is 14:07:12.123456 in Berlin.
  const auto snapshot = merge_timeline(
      zpl_reply({job("2025-03-01T13:07:12.123456Z", "late-1"), job("2025-03-01T12:00:00Z", "early"),
                 job("not a time", "dropped"), job("2025-03-01T14:07:12.123456+01:00", "late-2")}),
      agent_reply({"2025/03/01 14:07:12.123456 tie-1", "no stamp",
                   "2025/03/01 13:00:00.000000 early", "2025/03/01 14:07:12.123456 tie-2"}),
      berlin.clock());
  EXPECT_EQ(labels(snapshot),
            (std::vector<std::string>{"zpl:early", "agent:early", "zpl:late-1", "zpl:late-2",
                                      "agent:tie-1", "agent:tie-2", "agent:no stamp"}));
  EXPECT_EQ(snapshot.entries[0].instant, utc(2025y / 3 / 1, 12h));
  EXPECT_EQ(snapshot.entries.back().instant, BerlinClock::kNow);
  EXPECT_EQ(snapshot.zpl_log_path, "/var/log/zpl.jsonl");
  EXPECT_EQ(snapshot.agent_log_path, "/tmp/agent.log");
  EXPECT_EQ(snapshot.note, "last 1000 lines");
  EXPECT_FALSE(snapshot.error.has_value());
}

// Enough entries that an unstable sort would reorder ties.
TEST(TimelineMerge, ManyTiesKeepTheirOrder) {
  const BerlinClock berlin;
  REQUIRE_BERLIN(berlin);
  std::vector<ZplLogEntry> jobs;
  std::vector<std::string> lines;
  std::vector<std::string> early, late;
  for (int i = 0; i < 60; ++i) {
    const bool is_late = i % 2 == 0;
    jobs.push_back(
        job(is_late ? "2025-03-01T13:00:00Z" : "2025-03-01T12:00:00Z", fmt::format("z{}", i)));
    lines.push_back(fmt::format(
        "{} a{}", is_late ? "2025/03/01 14:00:00.000000" : "2025/03/01 13:00:00.000000", i));
    (is_late ? late : early).push_back(fmt::format("zpl:z{}", i));
  }
  for (int i = 0; i < 60; ++i)
    (i % 2 == 0 ? late : early).push_back(fmt::format("agent:a{}", i));
  std::vector<std::string> expected = early;
  expected.insert(expected.end(), late.begin(), late.end());

  const auto snapshot = merge_timeline(zpl_reply(jobs), agent_reply(lines), berlin.clock());
  EXPECT_EQ(labels(snapshot), expected);
}

TEST(TimelineMerge, ZplJobKeepsEveryField) {
  const BerlinClock berlin;
  REQUIRE_BERLIN(berlin);
  ZplLogEntry full = job("2025-03-01T13:07:12Z", "usb:1");
  full.origin = "https://a.example";
  full.bytes = 2048;
  full.zpl = "^XA^XZ";
  full.truncated = true;
  full.error = "paper out";
  const auto snapshot = merge_timeline(zpl_reply({full}), agent_reply({}), berlin.clock());
  ASSERT_EQ(snapshot.entries.size(), 1u);
  const ZplLogEntry* kept = snapshot.entries[0].zpl();
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->origin, "https://a.example");
  EXPECT_EQ(kept->bytes, 2048);
  EXPECT_EQ(kept->zpl, "^XA^XZ");
  EXPECT_TRUE(kept->truncated);
  EXPECT_EQ(kept->error, "paper out");
}

// The first problem wins; a failed log never hides the other one.
TEST(TimelineMerge, ErrorPrecedence) {
  const BerlinClock berlin;
  REQUIRE_BERLIN(berlin);
  const auto zpl_ok = [] {
    return Fetched<ZplLogResponse>(zpl_reply({job("2025-03-01T12:00:00Z", "j")}));
  };
  const auto zpl_failed = [] { return Fetched<ZplLogResponse>(std::unexpected("zpl request")); };
  const auto zpl_refused = [](const char* error) {
    ZplLogResponse reply = zpl_reply({job("2025-03-01T12:00:00Z", "j")});
    reply.error = error;
    return Fetched<ZplLogResponse>(std::move(reply));
  };
  const auto agent_ok = [] { return Fetched<AgentLogResponse>(agent_reply({"line"})); };
  const auto agent_failed = [] {
    return Fetched<AgentLogResponse>(std::unexpected("agent request"));
  };
  const auto agent_refused = [] {
    AgentLogResponse reply = agent_reply({"line"});
    reply.error = "agent reply";
    return Fetched<AgentLogResponse>(std::move(reply));
  };

  struct Case {
    const char* name;
    Fetched<ZplLogResponse> zpl;
    Fetched<AgentLogResponse> agent;
    std::optional<std::string> error;
    std::vector<std::string> entries;
    bool zpl_path;
    bool agent_path_and_note;
  };
  Case cases[] = {
      {"both requests fail", zpl_failed(), agent_failed(), "zpl request", {}, false, false},
      {"zpl request fails", zpl_failed(), agent_ok(), "zpl request", {"agent:line"}, false, true},
      {"zpl reply error", zpl_refused("zpl reply"), agent_failed(), "zpl reply", {}, true, false},
      {"empty zpl reply error", zpl_refused(""), agent_refused(), "", {}, true, true},
      {"agent request fails", zpl_ok(), agent_failed(), "agent request", {"zpl:j"}, true, false},
      {"agent reply error", zpl_ok(), agent_refused(), "agent reply", {"zpl:j"}, true, true},
      {"no error", zpl_ok(), agent_ok(), std::nullopt, {"zpl:j", "agent:line"}, true, true},
  };
  for (auto& c : cases) {
    const auto snapshot = merge_timeline(std::move(c.zpl), std::move(c.agent), berlin.clock());
    EXPECT_EQ(snapshot.error, c.error) << c.name;
    EXPECT_EQ(labels(snapshot), c.entries) << c.name;
    EXPECT_EQ(snapshot.zpl_log_path, c.zpl_path ? "/var/log/zpl.jsonl" : "") << c.name;
    EXPECT_EQ(snapshot.agent_log_path, c.agent_path_and_note ? "/tmp/agent.log" : "") << c.name;
    EXPECT_EQ(snapshot.note,
              c.agent_path_and_note ? std::optional<std::string>("last 1000 lines") : std::nullopt)
        << c.name;
  }
}

// --- Fetch ---------------------------------------------------------------------

constexpr const char* kBase = "http://127.0.0.1:9100";
constexpr const char* kZplUrl = "http://127.0.0.1:9100/__logs/zpl?limit=500";
constexpr const char* kAgentUrl = "http://127.0.0.1:9100/__logs/agent?limit=1000";

// Answers each URL from a table and remembers the order of the requests.
struct FakeAgent {
  std::map<std::string, vexl::Result<HttpReply>> replies;
  std::vector<std::string> requested;

  HttpGet get() {
    return [this](const std::string& url) -> vexl::Result<HttpReply> {
      requested.push_back(url);
      const auto found = replies.find(url);
      if (found == replies.end())
        return vexl::fail("unexpected URL " + url);
      return found->second;
    };
  }
};

HttpReply ok(std::string body, const char* url) {
  return {200, std::move(body), url, false};
}

const char* kZplBody =
    R"({"path": "/var/log/zpl.jsonl", "entries": [{"ts": "2025-03-01T12:00:00Z", "src": "http", "uid": "j"}]})";
const char* kAgentBody = R"({"path": "/tmp/agent.log", "entries": ["line"], "note": "n"})";

TEST(TimelineFetch, AsksForZplLogThenAgentLog) {
  const BerlinClock berlin;
  REQUIRE_BERLIN(berlin);
  FakeAgent agent;
  agent.replies.emplace(kZplUrl, ok(kZplBody, kZplUrl));
  agent.replies.emplace(kAgentUrl, ok(kAgentBody, kAgentUrl));
  const auto snapshot = fetch_timeline(agent.get(), kBase, berlin.clock());
  EXPECT_EQ(agent.requested, (std::vector<std::string>{kZplUrl, kAgentUrl}));
  EXPECT_EQ(labels(snapshot), (std::vector<std::string>{"zpl:j", "agent:line"}));
  EXPECT_EQ(snapshot.note, "n");
  EXPECT_FALSE(snapshot.error.has_value());
}

TEST(TimelineFetch, FailureTexts) {
  const BerlinClock berlin;
  REQUIRE_BERLIN(berlin);
  struct Case {
    const char* name;
    vexl::Result<HttpReply> zpl;
    const char* error;
  };
  const Case cases[] = {
      {"transport failure", vexl::fail("Couldn't connect to server"), "Couldn't connect to server"},
      {"transport failure with causes",
       vexl::fail(vexl::Error("Connection refused").context("connect to 127.0.0.1 port 9100")),
       "connect to 127.0.0.1 port 9100: Connection refused"},
      {"404", HttpReply{404, "not found", kZplUrl, false},
       "http://127.0.0.1:9100/__logs/zpl?limit=500: status code 404"},
      // The body of a failed status is not read, even when it is a valid reply.
      {"400 with a valid body", HttpReply{400, kZplBody, kZplUrl, false},
       "http://127.0.0.1:9100/__logs/zpl?limit=500: status code 400"},
      {"redirected 500", HttpReply{500, "", "http://127.0.0.1:9100/moved", true},
       "http://127.0.0.1:9100/moved: status code 500 (redirected from "
       "http://127.0.0.1:9100/__logs/zpl?limit=500)"},
      {"invalid record",
       HttpReply{200, R"({"entries": [{"ts": "x", "src": "s"}]})", kZplUrl, false},
       "entries[0]: missing field `uid`"},
      {"not JSON", HttpReply{200, "<html>", kZplUrl, false}, nullptr},
      // Below 400 the body is read whatever the status.
      {"399 reads the body", HttpReply{399, "{\"error\": \"busy\"}", kZplUrl, false}, "busy"},
  };
  for (const auto& c : cases) {
    FakeAgent agent;
    agent.replies.emplace(kZplUrl, c.zpl);
    agent.replies.emplace(kAgentUrl, ok(kAgentBody, kAgentUrl));
    const auto snapshot = fetch_timeline(agent.get(), kBase, berlin.clock());
    ASSERT_TRUE(snapshot.error.has_value()) << c.name;
    if (c.error != nullptr)
      EXPECT_EQ(*snapshot.error, c.error) << c.name;
    else
      EXPECT_TRUE(snapshot.error->ends_with(" at line 1 column 1")) << *snapshot.error;
    // The agent log is still asked for and shown.
    EXPECT_EQ(agent.requested.size(), 2u) << c.name;
    EXPECT_EQ(labels(snapshot), (std::vector<std::string>{"agent:line"})) << c.name;
    EXPECT_EQ(snapshot.zpl_log_path, "") << c.name;
  }
}

TEST(TimelineFetch, AgentNotRunningGivesZplFailure) {
  const BerlinClock berlin;
  REQUIRE_BERLIN(berlin);
  FakeAgent agent;
  agent.replies.emplace(kZplUrl, vexl::fail("zpl: Couldn't connect to server"));
  agent.replies.emplace(kAgentUrl, vexl::fail("agent: Couldn't connect to server"));
  const auto snapshot = fetch_timeline(agent.get(), kBase, berlin.clock());
  EXPECT_EQ(agent.requested, (std::vector<std::string>{kZplUrl, kAgentUrl}));
  EXPECT_EQ(snapshot.error, "zpl: Couldn't connect to server");
  EXPECT_TRUE(snapshot.entries.empty());
  EXPECT_FALSE(snapshot.note.has_value());
}

TEST(TimelineFetch, AgentLogFailureNamesItsUrl) {
  const BerlinClock berlin;
  REQUIRE_BERLIN(berlin);
  FakeAgent agent;
  agent.replies.emplace(kZplUrl, ok(kZplBody, kZplUrl));
  agent.replies.emplace(kAgentUrl, HttpReply{503, "", kAgentUrl, false});
  const auto snapshot = fetch_timeline(agent.get(), kBase, berlin.clock());
  EXPECT_EQ(snapshot.error, "http://127.0.0.1:9100/__logs/agent?limit=1000: status code 503");
  EXPECT_EQ(labels(snapshot), (std::vector<std::string>{"zpl:j"}));
  EXPECT_EQ(snapshot.agent_log_path, "");
}

} // namespace
