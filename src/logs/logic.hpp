// SPDX-License-Identifier: GPL-3.0-or-later
// The Logs page's decisions, without widgets: what a timeline entry is to
// the page, which entries the filter shows, the texts of the count label,
// of a row and of a copied or saved entry, and how the rows on screen become
// the wanted ones.
#pragma once

#include "base/display_text.hpp"
#include "logs/timeline.hpp"

#include <glib.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vexl::logs {

// An entry as the page keeps it: never changed once made, shared between the
// fetch worker and the main thread. Its search text is made once, on the
// worker, so that filtering never lower-cases 8 MB of ZPL on the main thread.
struct LogEntry {
  TimelineEntry entry;
  std::string search_text; // lower case
};
using EntryPtr = std::shared_ptr<const LogEntry>;

// What one fetch gives the page; never changed once made. An entry that
// stays from one timeline to the next is the same object in both.
struct Timeline {
  std::vector<EntryPtr> entries; // oldest first
  std::optional<std::string> note;
  std::optional<std::string> error;
  std::size_t jobs_left_out = 0; // sent beyond the requests' limits
  std::size_t lines_left_out = 0;
};
using TimelinePtr = std::shared_ptr<const Timeline>;

EntryPtr make_entry(TimelineEntry entry);

// --- Filter -------------------------------------------------------------------

// What was typed into the search field, as the page filters with it: white
// space removed at both ends, in lower case.
std::string filter_text(std::string_view typed);

// In lower case: an agent entry's message; a job's uid, src, origin, zpl and
// error joined with single spaces.
std::string search_text(const TimelineEntry& entry);

// Every entry matches an empty filter; otherwise its search text must
// contain the filter text.
bool matches(const LogEntry& entry, std::string_view filter);

// The matching entries, newest first: the rows of the list, top to bottom.
std::vector<EntryPtr> shown_entries(const Timeline& timeline, std::string_view filter);

// How the set of matching entries can change when the filter text goes from
// `before` to `after`: every entry matches; only entries that matched
// before can match (the new text contains the old one); every entry that
// matched before still does (the old text contains the new one); or anything.
enum class FilterChange { MatchAll, Narrower, Wider, Different };
FilterChange filter_change(std::string_view before, std::string_view after);

// --- Count label and buttons ---------------------------------------------------

// The count label: "Loading…" before the first timeline (null), else the
// error, the empty-log hint, or how many entries are shown. Without a
// filter, the agent's note and what was left out of an oversized reply
// follow the count.
std::string count_text(const Timeline* timeline, std::size_t shown, std::string_view filter);

struct ButtonStates {
  bool copy = false; // at least one row is shown
  bool save = false; // the timeline has an entry
};
ButtonStates button_states(const Timeline& timeline, std::size_t shown);

// --- Texts of a row -------------------------------------------------------------

// Agent text as a widget shows it. Every text from the agent passes through
// here on its way into a label, so that control and bidirectional characters
// can be made visible in this one place, and a text of a megabyte is
// shortened in the middle to what a row shows (Copy and Save keep it whole).
std::string shown(std::string_view text);
// A job's `src` as its row shows it: in upper case, and `shown`. Only the
// part that is shown is upper-cased, so a source of a megabyte costs no more
// than a short one.
std::string shown_source(std::string_view src, std::size_t max_chars = text::kRowChars);
// A text of several lines, such as a job's ZPL, readable the same way: each
// line on its own and whole, line feeds kept.
std::string shown_lines(std::string_view text);

// The first non-empty line of a job's ZPL (a carriage return before a line
// feed is not part of the line), cut to 120 characters; empty when none.
std::string summary_line(std::string_view zpl);

// What a screen reader says for an entry's row: the texts of its collapsed
// line in their order (time, pill, then the message; or source, uid, size,
// "ERR" and the summary of a job), joined with ", ", each agent text made
// readable and at most 200 characters long.
std::string row_label(const LogEntry& entry, GTimeZone* zone);

// An instant in `zone` as "14:07:12" and as "2025-03-01 14:07:12.123"
// (milliseconds cut, not rounded). An instant the zone cannot represent is
// written in UTC.
std::string clock_time(const Instant& instant, GTimeZone* zone);
std::string stamp_time(const Instant& instant, GTimeZone* zone);

// --- Copy and save ----------------------------------------------------------------

// One entry as a line of the copied or saved text:
//   2025-03-01 14:07:12.123 [AGENT] message
//   2025-03-01 14:07:12.123 [ZPL  ] uid=… src=… bytes=N[ origin=…][ (truncated to 16KB)][ ERROR=…]
//       ZPL with its line feeds as spaces
std::string entry_text(const TimelineEntry& entry, GTimeZone* zone);

// The text forms of `entries` in the order given, one per line, no line feed
// after the last.
std::string log_text(std::span<const EntryPtr> entries, GTimeZone* zone);

// "brevalt-merged-log-20250301-140712.txt", the time taken in `zone`.
std::string merged_log_file_name(std::chrono::system_clock::time_point when, GTimeZone* zone);

// --- Keeping the list's items ---------------------------------------------------------

// How the items of the list (`shown`, by entry, top to bottom) become the
// wanted ones with as few changes as possible: the largest set of items whose
// entries are still wanted in the same order stays where it is, the other
// items are taken out, and every wanted entry without an item in place is put
// in. Entries are unique within each list.
struct RowPlan {
  std::vector<std::size_t> removals;   // indices into `shown`, highest first
  std::vector<std::size_t> insertions; // indices into `wanted`, lowest first
};
RowPlan plan_rows(std::span<const void* const> shown, std::span<const void* const> wanted);

} // namespace vexl::logs
