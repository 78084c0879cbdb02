// SPDX-License-Identifier: GPL-3.0-or-later
#include "logs/logic.hpp"

#include "base/display_text.hpp"
#include "base/gobj.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono;
using namespace vexl::logs;

// Builds an Instant from a UTC calendar day plus a time of day, going through system_clock so
// fixtures can carry precision down to nanoseconds.
Instant utc(sys_days day, nanoseconds time_of_day) {
  return Instant::from(system_clock::time_point(day + time_of_day));
}

// 2025-03-01 13:07:12.123456 UTC, 14:07:12 in Berlin.
const Instant kStamp = utc(2025y / 3 / 1, 13h + 7min + 12s + 123456us);

// Holds a fixed zone so expected local times do not depend on the machine's own time zone setting.
class Berlin {
public:
  // g_time_zone_new_identifier returns NULL when the zone data cannot be loaded; zone() then
  // returns null and REQUIRE_ZONE skips the test.
  Berlin() : zone_(g_time_zone_new_identifier("Europe/Berlin")) {}
  GTimeZone* zone() const { return zone_.get(); }

private:
  TimeZonePtr zone_;
};

// Skips the test rather than failing it when the zone is missing. It expands to an unbraced if, so
// it must stand as a statement of its own and not before an else.
#define REQUIRE_ZONE(berlin)                                                                       \
  if ((berlin).zone() == nullptr)                                                                  \
  GTEST_SKIP() << "no time zone data for Europe/Berlin"

// Every agent entry defaults to kStamp, so rows in one test share the clock time 14:07:12 in
// Berlin (UTC+1 in winter).
EntryPtr agent(std::string message, Instant at = kStamp) {
  return make_entry({at, AgentMessage{std::move(message)}});
}

// ts and src are fixed; bytes is taken from the ZPL length so the row size matches the text. For
// example, "^XA^XZ" gives 6 and "\n^XA^FDx^FS\n^XZ" gives 15. Origin, error and truncated keep
// their defaults.
ZplLogEntry job_record(std::string uid, std::string zpl) {
  ZplLogEntry job;
  job.ts = "2025-03-01T13:07:12Z";
  job.src = "http";
  job.uid = std::move(uid);
  job.zpl = std::move(zpl);
  job.bytes = static_cast<std::int64_t>(job.zpl.size());
  return job;
}

// The entry's instant comes from at, not from the record's ts string.
EntryPtr job(ZplLogEntry record, Instant at = kStamp) {
  return make_entry({at, std::move(record)});
}

// --- Filter ------------------------------------------------------------------------

TEST(LogsFilter, TrimsWhiteSpaceAndLowerCases) {
  const struct {
    const char* typed;
    const char* filter;
  } cases[] = {
      {"  DBUS  ", "dbus"},
      {"\t\nUSB:0A5F\r\n", "usb:0a5f"},
      // Inner white space is part of the filter.
      {" Ready  Now ", "ready  now"},
      // Unicode white space and letters.
      {"\u00a0\u3000\u00c9CHEC\u2003\u0085", "\u00e9chec"},
      {"   ", ""},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(filter_text(c.typed), c.filter) << c.typed;
}

TEST(LogsFilter, MatchesTheFieldsOfEachKindInLowerCase) {
  // Origin and error are filled in so that all five searched fields of this job are non-empty.
  ZplLogEntry record = job_record("usb:0a5f:0181", "^XA\n^FDHello World^FS\n^XZ");
  record.origin = "https://Shop.example.com";
  record.error = "Device NOT ready";
  const EntryPtr with_origin = job(record);
  // This job has an empty origin and error, which the spacing cases below rely on.
  const EntryPtr plain = job(job_record("net:10.0.0.5:9100", "^XA^XZ"));
  const EntryPtr line = agent("print: usb:0a5f:0181 FAILED \u00c9CHEC");

  const struct {
    const char* typed;
    bool with_origin, plain, line;
  } cases[] = {
      {"", true, true, true},
      {"USB:0A5F", true, false, true},
      {"shop.example", true, false, false},
      {"hello world", true, false, false},
      {"not ready", true, false, false},
      {"\u00e9chec", false, false, true},
      // The fields are joined with single spaces, in the order uid, src,
      // origin, zpl, error; an empty origin leaves two spaces.
      {"0181 http https://", true, false, false},
      {"^xz device", true, false, false},
      {"9100 http  ^xa", false, true, false},
      {"9100 http ^xa", false, false, false},
      // Times, sizes and kinds are not searched.
      {"14:07", false, false, false},
      {"zpl", false, false, false},
  };
  for (const auto& c : cases) {
    const std::string filter = filter_text(c.typed);
    EXPECT_EQ(matches(*with_origin, filter), c.with_origin) << c.typed;
    EXPECT_EQ(matches(*plain, filter), c.plain) << c.typed;
    EXPECT_EQ(matches(*line, filter), c.line) << c.typed;
  }
}

// The expected value is g_utf8_strdown of the same text. That covers context-sensitive sigma,
// dotted capital I, and lowering that changes the byte length.
TEST(LogsFilter, SearchTextIsLowerCasedAsGLibDoes) {
  // Final and medial sigma depend on the next character, which may be ASCII.
  const char* texts[] = {
      "\u03a3\u0391\u03a3",
      "\u0391\u03a3 b",
      "\u0391\u03a3b",
      "\u0391\u03a3\u00b7X",
      "\u03a3",
      "A\u03a3",
      "\u0130STANBUL",
      "STRASSE \u1e9e",
      "\u01c5EMAL",
      "^FO20,60^A0N,22,22^FDLine 0000 \u00b7 SKU 04711^FS\n",
      "\u00c0\u00c9\u00ce^FDX",
      "\u03a3\u03a3a",
      "\u03a3\u03a3",
      "\u01c4\u03a3 ",
      "\u00e9\u00b7\u03a3\u00b7",
      // Lowering changes the length in bytes.
      "x\u023a\u0130",
      "",
  };
  for (const char* text : texts) {
    // Holds the string that g_utf8_strdown allocates, for comparison with search_text.
    vexl::GCharPtr expected(g_utf8_strdown(text, -1));
    EXPECT_EQ(search_text({kStamp, AgentMessage{text}}), expected.get()) << text;
  }
  // A job's fields are lowered one by one; the result is that of the whole.
  ZplLogEntry record = job_record("USB:\u0391\u03a3", "\u03a3\u03a3\n^FD\u03a3");
  record.error = "\u0130\u03a3";
  vexl::GCharPtr expected(
      g_utf8_strdown("USB:\u0391\u03a3 http  \u03a3\u03a3\n^FD\u03a3 \u0130\u03a3", -1));
  EXPECT_EQ(search_text({kStamp, record}), expected.get());
}

TEST(LogsFilter, ShowsMatchingEntriesNewestFirst) {
  // The entries are given oldest first, with an empty note and error. shown_entries is expected to
  // return the matches newest first.
  const Timeline timeline{{agent("a one"), agent("b two"), agent("a three")}, {}, {}};
  // Reads agent()->text, so this lambda only works on agent entries.
  const auto texts = [](const std::vector<EntryPtr>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries)
      out.push_back(e->entry.agent()->text);
    return out;
  };
  EXPECT_EQ(texts(shown_entries(timeline, "")),
            (std::vector<std::string>{"a three", "b two", "a one"}));
  // The filter is passed as is, trailing space included. "a " therefore keeps "a one" and "a
  // three" and drops "b two".
  EXPECT_EQ(texts(shown_entries(timeline, "a ")), (std::vector<std::string>{"a three", "a one"}));
  EXPECT_TRUE(shown_entries(timeline, "zzz").empty());
}

// The filter model re-tests only the entries a change can affect: a change
// called narrower or wider must never leave out an entry that matches.
TEST(LogsFilter, ChangeKindsHoldForEveryEntry) {
  struct Case {
    const char* before;
    const char* after;
    FilterChange change;
  };
  // "print" to "print:" is Narrower because any text containing the new filter contains the old
  // one; the reverse is Wider. "ab" to "ba" shares letters but neither contains the other, so it
  // is Different. An empty filter afterwards is MatchAll.
  const Case cases[] = {
      {"", "", FilterChange::MatchAll},          {"print", "", FilterChange::MatchAll},
      {"", "print", FilterChange::Different},    {"print", "print:", FilterChange::Narrower},
      {"rint", "print", FilterChange::Narrower}, {"print:", "print", FilterChange::Wider},
      {"print", "rin", FilterChange::Wider},     {"print", "job", FilterChange::Different},
      {"ab", "ba", FilterChange::Different},
  };
  // The entries include a job whose uid is "rin" and an empty message, so matches inside job
  // fields and an empty text are both tested.
  const std::vector<EntryPtr> entries{agent("print: job 1"), agent("printer ready"),
                                      agent("job done"),     agent("abba"),
                                      job(job_record("rin", "^XA^XZ")), agent("")};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.before) + " -> " + c.after);
    EXPECT_EQ(filter_change(c.before, c.after), c.change);
    // Checks the promise each kind makes for every entry. Narrower means nothing newly matches,
    // Wider means nothing stops matching, and MatchAll means everything matches. Different
    // promises nothing.
    for (const EntryPtr& entry : entries) {
      const bool was = matches(*entry, c.before), is = matches(*entry, c.after);
      if (c.change == FilterChange::Narrower)
        EXPECT_TRUE(was || !is);
      if (c.change == FilterChange::Wider)
        EXPECT_TRUE(is || !was);
      if (c.change == FilterChange::MatchAll)
        EXPECT_TRUE(is);
    }
  }
}

// --- Count label and buttons ---------------------------------------------------------

TEST(LogsCount, FiveForms) {
  const std::vector<EntryPtr> three = {agent("1"), agent("2"), agent("3")};
  const Timeline plain{three, {}, {}};
  // The fourth and fifth Timeline fields count older jobs and older lines the agent sent but that
  // were left out. For example, 2 and 300 produce "2 older jobs and 300 older lines left out".
  const Timeline noted{three, "showing the last 1000 lines", {}};
  // An error together with entries shows that the error takes precedence over the entry count.
  const Timeline failed{{agent("1")},
                        "note",
                        "http://127.0.0.1:9100/__logs/zpl?limit=500: status "
                        "code 404"};
  // With no entries, the note is not shown; the empty-log hint replaces it.
  const Timeline empty{{}, "note", {}};
  const Timeline down{{}, {}, "Couldn't connect to server"};
  const Timeline jobs_cut{three, {}, {}, 20, 0};
  const Timeline one_each{three, {}, {}, 1, 1};
  const Timeline both_cut{three, "showing the last 1000 lines", {}, 2, 300};
  const Timeline failed_cut{three, {}, "boom", 2, 3};

  const struct {
    const Timeline* timeline;
    std::size_t shown;
    const char* filter;
    const char* text;
  } cases[] = {
      {nullptr, 0, "", "Loading…"},
      {&failed, 1, "",
       "Couldn't load logs: http://127.0.0.1:9100/__logs/zpl?limit=500: status code 404"},
      {&failed, 0, "x",
       "Couldn't load logs: http://127.0.0.1:9100/__logs/zpl?limit=500: status code 404"},
      {&down, 0, "", "Couldn't load logs: Couldn't connect to server"},
      {&empty, 0, "", "No log entries yet — try the Test Prints tab or restart the agent."},
      {&empty, 0, "x", "No log entries yet — try the Test Prints tab or restart the agent."},
      {&plain, 3, "", "Showing 3 entries"},
      {&noted, 3, "", "Showing 3 entries · showing the last 1000 lines"},
      // Under a filter the note is not shown.
      {&noted, 2, "x", "Showing 2 of 3 entries"},
      {&plain, 0, "x", "Showing 0 of 3 entries"},
      // The agent sent more than was asked for.
      {&jobs_cut, 3, "", "Showing 3 entries · 20 older jobs left out"},
      {&one_each, 3, "", "Showing 3 entries · 1 older job and 1 older line left out"},
      {&both_cut, 3, "",
       "Showing 3 entries · showing the last 1000 lines · 2 older jobs and 300 older lines left "
       "out"},
      {&both_cut, 1, "x", "Showing 1 of 3 entries"},
      {&failed_cut, 3, "", "Couldn't load logs: boom"},
  };
  // The expected order of precedence is: a null timeline means loading, then any error, then no
  // entries, then a non-empty filter ("n of total"). Otherwise the total is followed by the note
  // and the left-out counts, joined with " · ", with singular forms for 1.
  for (const auto& c : cases)
    EXPECT_EQ(count_text(c.timeline, c.shown, c.filter), c.text) << c.text;
}

// The count line is one label: a note or an error of a megabyte from the
// agent is shortened there like any row's text.
TEST(LogsCount, ALongNoteOrErrorIsShortened) {
  // A one-mebibyte note or error, far longer than any row.
  const std::string huge(1 << 20, 'n');
  const Timeline noted{{agent("1")}, huge, {}};
  const Timeline failed{{}, {}, huge};
  for (const auto& [timeline, prefix] : {std::pair{&noted, "Showing 1 entries · "},
                                         std::pair{&failed, "Couldn't load logs: "}}) {
    const std::string text = count_text(timeline, 1, "");
    EXPECT_TRUE(text.starts_with(prefix)) << text.substr(0, 40);
    // The label's length in characters is the prefix plus kRowChars, so the note or error itself
    // is cut to exactly kRowChars characters.
    EXPECT_EQ(g_utf8_strlen(text.c_str(), -1),
              g_utf8_strlen(prefix, -1) + static_cast<long>(vexl::text::kRowChars));
  }
}

// Copy needs at least one shown row. Save only needs an entry in the timeline, so a filter that
// hides everything still allows saving.
TEST(LogsCount, CopyNeedsAShownRowAndSaveAnEntry) {
  const Timeline some{{agent("1")}, {}, {}};
  const Timeline none{{}, {}, {}};
  EXPECT_TRUE(button_states(some, 1).copy);
  EXPECT_TRUE(button_states(some, 1).save);
  // A filter that matches nothing.
  EXPECT_FALSE(button_states(some, 0).copy);
  EXPECT_TRUE(button_states(some, 0).save);
  EXPECT_FALSE(button_states(none, 0).copy);
  EXPECT_FALSE(button_states(none, 0).save);
}

// --- Row texts -------------------------------------------------------------------------

TEST(LogsRowText, SummaryIsTheFirstNonEmptyLine) {
  // 130 two-byte characters, 260 bytes in all.
  const std::string e_acute_130 = [] {
    std::string s;
    for (int i = 0; i < 130; ++i)
      s += "\u00e9";
    return s;
  }();
  const struct {
    std::string zpl;
    std::string summary;
  } cases[] = {
      {"^XA\n^FO10,10^FDx^FS\n^XZ", "^XA"},
      {"\n\r\n^XA^FDthird^FS\r\n^XZ", "^XA^FDthird^FS"},
      {"^XA\r\n", "^XA"},
      {"", ""},
      {"\n\n\r\n", ""},
      // White space counts as content; a lone carriage return at the very end
      // is not before a line feed.
      {"  \n^XA", "  "},
      {"\r", "\r"},
      // 120 characters, not bytes.
      {e_acute_130 + "\nrest", e_acute_130.substr(0, 240)},
      {std::string(119, 'x') + "\u00e9\u00e9", std::string(119, 'x') + "\u00e9"},
  };
  // The summary is the first non-empty line, with a CR before LF dropped, cut to 120 characters.
  // The 130-character case keeps 240 bytes; 119 'x' plus two 'é' is 121 characters and keeps only
  // one 'é', whole.
  for (const auto& c : cases)
    EXPECT_EQ(summary_line(c.zpl), c.summary) << c.zpl;
}

TEST(LogsRowText, RowLabelReadsTheCollapsedLine) {
  Berlin berlin;
  REQUIRE_ZONE(berlin);
  // The leading empty line is skipped, so the summary is "^XA^FDx^FS". The record's size is 15.
  ZplLogEntry failed = job_record("D4J1", "\n^XA^FDx^FS\n^XZ");
  failed.error = "printer offline";
  // An empty uid leaves that field out of the label entirely.
  ZplLogEntry plain = job_record("", "^XA^XZ");
  plain.src = "web\u202e";
  const std::string long_text(500, 'x');
  struct Case {
    EntryPtr entry;
    std::string label;
  };
  // Fields are the clock time, kind, upper-cased source, uid, size with "B", "ERR" when there is
  // an error, then the summary or message, all joined by ", ". An empty message drops its field,
  // and control characters are escaped.
  const Case cases[] = {
      {agent("print: job 1"), "14:07:12, AGENT, print: job 1"},
      {agent(""), "14:07:12, AGENT"},
      {agent("evil\u202etxt.exe\x01"), "14:07:12, AGENT, evil\\u{202E}txt.exe\\u{0001}"},
      {job(failed), "14:07:12, ZPL, HTTP, D4J1, 15B, ERR, ^XA^FDx^FS"},
      {job(plain), "14:07:12, ZPL, WEB\\u{202E}, 6B, ^XA^XZ"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(row_label(*c.entry, berlin.zone()), c.label);
  // "14:07:12, AGENT, " is 17 characters, so a 500-character message must leave 17 + 200 in the
  // label.
  const std::string bounded = row_label(*agent(long_text), berlin.zone());
  EXPECT_EQ(g_utf8_strlen(bounded.c_str(), -1), 17 + 200) << "the message cut to 200";
  EXPECT_TRUE(bounded.starts_with("14:07:12, AGENT, xxx")) << bounded;
}

TEST(LogsRowText, TimesAreLocalWithCutMilliseconds) {
  const Berlin berlin;
  REQUIRE_ZONE(berlin);
  // 13:07:12.123456 UTC plus one hour is 14:07:12. The stamp cuts the time to milliseconds, .123.
  EXPECT_EQ(clock_time(kStamp, berlin.zone()), "14:07:12");
  EXPECT_EQ(stamp_time(kStamp, berlin.zone()), "2025-03-01 14:07:12.123");
  // 22:59:59.999999999 UTC plus two hours of summer time is 00:59:59 on the next day. Milliseconds
  // are cut, not rounded; rounding would carry to 01:00:00.000.
  const Instant summer = utc(2025y / 7 / 31, 22h + 59min + 59s + 999999999ns);
  EXPECT_EQ(clock_time(summer, berlin.zone()), "00:59:59");
  EXPECT_EQ(stamp_time(summer, berlin.zone()), "2025-08-01 00:59:59.999");
  // Year 0 has no local date in GLib: written in UTC.
  const Instant year_zero = *parse_rfc3339("0000-01-01T00:00:00.5Z");
  EXPECT_EQ(stamp_time(year_zero, berlin.zone()), "0000-01-01 00:00:00.500");
}

TEST(LogsRowText, EntryTextForms) {
  const Berlin berlin;
  REQUIRE_ZONE(berlin);
  // The ZPL mixes CRLF, LF and a trailing LF, to show how breaks become spaces in the copied text.
  ZplLogEntry full = job_record("usb:1", "^XA\r\n^FDa b^FS\n^XZ\n");
  full.src = "dbus";
  // bytes is set apart from the ZPL length, showing that the text prints the record's field and
  // does not measure the ZPL.
  full.bytes = 20480;
  full.origin = "https://shop.example.com";
  full.truncated = true;
  full.error = "device not ready";
  const struct {
    EntryPtr entry;
    const char* text;
  } cases[] = {
      {agent("printer usb:1 ready"), "2025-03-01 14:07:12.123 [AGENT] printer usb:1 ready"},
      {job(full), "2025-03-01 14:07:12.123 [ZPL  ] uid=usb:1 src=dbus bytes=20480 "
                  "origin=https://shop.example.com (truncated to 16KB) ERROR=device not ready\n"
                  "    ^XA\r ^FDa b^FS ^XZ "},
      {job(job_record("net:2", "^XA^XZ")),
       "2025-03-01 14:07:12.123 [ZPL  ] uid=net:2 src=http bytes=6\n    ^XA^XZ"},
  };
  // Expected form: the stamp, then the kind padded to five in brackets, then the uid, src and
  // bytes. Origin, a truncation note and ERROR= appear only when set. A line break and four spaces
  // follow, then the ZPL with each LF turned into a space while CR stays.
  for (const auto& c : cases)
    EXPECT_EQ(entry_text(c.entry->entry, berlin.zone()), c.text);
}

TEST(LogsRowText, LogTextJoinsWithoutFinalLineFeed) {
  const Berlin berlin;
  REQUIRE_ZONE(berlin);
  const std::vector<EntryPtr> entries = {agent("one"), agent("two")};
  // Entries keep the given order and are joined with "\n", with none after the last; an empty list
  // gives an empty string.
  EXPECT_EQ(log_text(entries, berlin.zone()),
            "2025-03-01 14:07:12.123 [AGENT] one\n2025-03-01 14:07:12.123 [AGENT] two");
  EXPECT_EQ(log_text({}, berlin.zone()), "");
}

TEST(LogsRowText, SavedFileNameIsLocalTime) {
  const Berlin berlin;
  REQUIRE_ZONE(berlin);
  // 23:30:05.999 UTC is 00:30:05 the next day in Berlin (UTC+1). The name carries that local date
  // and time as yyyymmdd-hhmmss, with milliseconds dropped.
  const auto when = sys_days(2025y / 3 / 1) + 23h + 30min + 5s + 999ms;
  EXPECT_EQ(merged_log_file_name(when, berlin.zone()), "brevalt-merged-log-20250302-003005.txt");
}

// --- Keeping rows -----------------------------------------------------------------------

// Row keys: the address of a number in one table, so equal numbers are the
// same entry.
std::vector<const void*> keys_of(const std::vector<int>& numbers) {
  // Static, so each number keeps the same address across calls; numbers must lie in 0..99.
  static int table[100];
  std::vector<const void*> keys;
  for (int number : numbers)
    keys.push_back(&table[number]);
  return keys;
}

// Applies a plan the way the page does and returns the resulting list.
std::vector<int> apply_plan(std::vector<int> shown, const std::vector<int>& wanted) {
  const RowPlan plan = plan_rows(keys_of(shown), keys_of(wanted));
  // Removals run from the highest index down, so erasing one never shifts the ones still to go.
  // Insertions run upward, so each index is already a final position in the wanted list.
  EXPECT_TRUE(std::is_sorted(plan.removals.rbegin(), plan.removals.rend()));
  EXPECT_TRUE(std::is_sorted(plan.insertions.begin(), plan.insertions.end()));
  for (std::size_t index : plan.removals)
    shown.erase(shown.begin() + static_cast<std::ptrdiff_t>(index));
  for (std::size_t index : plan.insertions)
    shown.insert(shown.begin() + static_cast<std::ptrdiff_t>(index), wanted[index]);
  return shown;
}

TEST(LogsRows, PlanTouchesOnlyWhatChanged) {
  const struct {
    const char* name;
    std::vector<int> shown, wanted;
    std::size_t removals, insertions;
  } cases[] = {
      {"unchanged", {5, 4, 3, 2, 1}, {5, 4, 3, 2, 1}, 0, 0},
      {"new on top, oldest gone", {5, 4, 3, 2, 1}, {7, 6, 5, 4, 3}, 2, 2},
      {"one in the middle", {5, 4, 2, 1}, {5, 4, 3, 2, 1}, 0, 1},
      {"filter to nothing", {5, 4, 3}, {}, 3, 0},
      {"from nothing", {}, {3, 2, 1}, 0, 3},
      {"narrowed", {5, 4, 3, 2, 1}, {4, 2}, 3, 0},
      {"one moved down", {5, 4, 3, 2, 1}, {4, 3, 2, 5, 1}, 1, 1},
      {"replaced", {3, 2, 1}, {9, 8}, 3, 2},
  };
  for (const auto& c : cases) {
    const RowPlan plan = plan_rows(keys_of(c.shown), keys_of(c.wanted));
    EXPECT_EQ(plan.removals.size(), c.removals) << c.name;
    EXPECT_EQ(plan.insertions.size(), c.insertions) << c.name;
    EXPECT_EQ(apply_plan(c.shown, c.wanted), c.wanted) << c.name;
  }
}

TEST(LogsRows, PlanAlwaysEndsAtTheWantedList) {
  // Random lists of unique keys, shuffled and partly replaced.
  std::mt19937 random(20250301);
  for (int round = 0; round < 300; ++round) {
    // 60 distinct numbers stay inside keys_of's table of 100, so keys are unique.
    std::vector<int> pool(60);
    std::iota(pool.begin(), pool.end(), 0);
    std::shuffle(pool.begin(), pool.end(), random);
    // shown takes the first 0 to 29 numbers of the shuffled pool. wanted then spans a random
    // stretch that may overlap it, so some keys stay, some go and some are new.
    std::vector<int> shown(pool.begin(), pool.begin() + random() % 30);
    std::vector<int> wanted(pool.begin() + random() % 30, pool.begin() + 30 + random() % 30);
    // Every third round sorts wanted and every fifth reshuffles it, so order changes are tested as
    // well as additions and removals.
    if (round % 3 == 0)
      std::sort(wanted.begin(), wanted.end());
    if (round % 5 == 0)
      std::shuffle(wanted.begin(), wanted.end(), random);
    EXPECT_EQ(apply_plan(shown, wanted), wanted) << "round " << round;
  }
}

} // namespace

// ZPL and agent texts reach labels readable: line breaks (CRLF too) stay
// breaks, anything that could hide or reorder text becomes visible.
TEST(LogsText, ShownLinesKeepsBreaksAndEscapesTheRest) {
  using vexl::logs::shown_lines;
  // CRLF and LF both come out as a single LF.
  EXPECT_EQ(shown_lines("^XA\r\n^FDx^FS\n^XZ"), "^XA\n^FDx^FS\n^XZ");
  EXPECT_EQ(shown_lines("a\u202eb\x1b[2J\rc"), "a\\u{202E}b\\u{001B}[2J\\u{000D}c");
  // A graphic's data is one long line, and shown whole.
  const std::string graphic = "^GFA," + std::string(5000, 'F');
  EXPECT_EQ(shown_lines(graphic + "\n^XZ"), graphic + "\n^XZ");
}

// A row's text of a megabyte from the agent is shortened in the middle to
// what a row shows, and still made readable.
TEST(LogsText, ARowsTextIsBounded) {
  EXPECT_EQ(vexl::logs::shown("job 7 \u202e done"), "job 7 \\u{202E} done");
  // A text and a job's source of a megabyte keep their two ends, and only
  // what the row shows is upper-cased.
  const std::string huge = "start " + std::string(1 << 20, 'x') + " end";
  const struct {
    std::string text;
    const char* front;
    const char* back;
  } cases[] = {
      {vexl::logs::shown(huge), "start x", "x end"},
      {vexl::logs::shown_source(huge), "START X", "X END"},
  };
  for (const auto& c : cases) {
    // Both results are exactly kRowChars characters long and keep the text's start and end, so the
    // cut falls in the middle.
    EXPECT_EQ(g_utf8_strlen(c.text.c_str(), -1), static_cast<long>(vexl::text::kRowChars));
    EXPECT_TRUE(c.text.starts_with(c.front)) << c.text.substr(0, 20);
    EXPECT_TRUE(c.text.ends_with(c.back));
  }
}

// Upper-casing follows Unicode rules, so "ß" becomes "SS" and the text grows.
TEST(LogsText, ASourceIsUpperCasedReadably) {
  using vexl::logs::shown_source;
  const struct {
    std::string src;
    std::string row;
  } cases[] = {
      {"web", "WEB"},
      {"stra\u00dfe \u00e9", "STRASSE \u00c9"},
      {"web\u202e", "WEB\\u{202E}"},
      // Invalid UTF-8: ASCII letters upper-cased, the byte shown as escape.
      {"usb\xff", "USB\\xFF"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shown_source(c.src), c.row) << c.src;
}
