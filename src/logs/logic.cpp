// SPDX-License-Identifier: GPL-3.0-or-later
#include "logs/logic.hpp"

#include "base/display_text.hpp"
#include "base/i18n.hpp"

#include "base/gobj.hpp"

#include <fmt/format.h>
#include <glib/gi18n.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <utility>

namespace vexl::logs {
namespace {

constexpr std::size_t kSummaryChars = 120;

bool is_white_space(gunichar c) {
  // U+0085 (next line) is white space to Unicode but a control to GLib.
  return g_unichar_isspace(c) || c == 0x85;
}

std::string glib_lower_case(std::string_view text) {
  return take_string(g_utf8_strdown(text.data(), static_cast<gssize>(text.size())));
}

// Whether GLib lowers ASCII letters to themselves in this locale, whatever
// follows them (Turkish and Lithuanian rules do not).
bool ascii_lowers_plainly() {
  static const bool plain = glib_lower_case("ABCDEFGHIJKLMNOPQRSTUVWXYZ I\u0300 J\u0300") ==
                            "abcdefghijklmnopqrstuvwxyz i\u0300 j\u0300";
  return plain;
}

bool is_ascii(char c) {
  return static_cast<unsigned char>(c) < 0x80;
}

// GLib changes only upper and title case letters; every other character is
// copied as it is. U+0080 to U+00BF, behind the lead byte 0xC2, have no case.
bool starts_capital(const char* p) {
  if (static_cast<unsigned char>(*p) == 0xC2)
    return false;
  const GUnicodeType type = g_unichar_type(g_utf8_get_char(p));
  return type == G_UNICODE_UPPERCASE_LETTER || type == G_UNICODE_TITLECASE_LETTER;
}

const char* next_char(const char* p) {
  return is_ascii(*p) ? p + 1 : g_utf8_next_char(p);
}

// Appends exactly what g_utf8_strdown gives, many times faster on mostly
// ASCII text such as ZPL: ASCII letters are lowered here, characters without
// case are copied, and each run of other capitals goes to GLib together with
// the character after it, which GLib looks at to choose the final form of a
// small sigma.
void append_lower_case(std::string& out, std::string_view text) {
  if (!ascii_lowers_plainly()) {
    out += glib_lower_case(text);
    return;
  }
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    const char* plain_end = p;
    while (plain_end < end && (is_ascii(*plain_end) || !starts_capital(plain_end)))
      plain_end = next_char(plain_end);
    const std::size_t from = out.size();
    out.append(p, plain_end);
    // Bytes of other characters are never ASCII letters: they pass unchanged.
    std::transform(out.begin() + static_cast<std::ptrdiff_t>(from), out.end(),
                   out.begin() + static_cast<std::ptrdiff_t>(from), g_ascii_tolower);
    if (plain_end == end)
      return;
    const char* run_end = g_utf8_next_char(plain_end);
    while (run_end < end && !is_ascii(*run_end) && starts_capital(run_end))
      run_end = g_utf8_next_char(run_end);
    if (run_end < end)
      run_end = next_char(run_end);
    out +=
        glib_lower_case(std::string_view(plain_end, static_cast<std::size_t>(run_end - plain_end)));
    p = run_end;
  }
}

std::string lower_case(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_lower_case(out, text);
  return out;
}

// The first `count` characters of valid UTF-8 text.
std::string_view first_chars(std::string_view text, std::size_t count) {
  const char* const end = text.data() + text.size();
  const char* at = text.data();
  for (std::size_t i = 0; i < count && at < end; ++i)
    at = g_utf8_next_char(at);
  return text.substr(0, static_cast<std::size_t>(std::min(at, end) - text.data()));
}

struct CivilTime {
  int year, month, day, hour, minute, second;
};

CivilTime utc_civil(std::int64_t unix_seconds) {
  using namespace std::chrono;
  const sys_seconds when{seconds(unix_seconds)};
  const auto day = floor<days>(when);
  const year_month_day date{day};
  const hh_mm_ss time{when - day};
  return {static_cast<int>(date.year()),
          static_cast<int>(unsigned(date.month())),
          static_cast<int>(unsigned(date.day())),
          static_cast<int>(time.hours().count()),
          static_cast<int>(time.minutes().count()),
          static_cast<int>(time.seconds().count())};
}

// The wall-clock fields of an instant in `zone`; in UTC when GLib cannot
// represent the instant there (year 0, or past 9999 once shifted).
CivilTime civil_time(std::int64_t unix_seconds, GTimeZone* zone) {
  GDateTime* utc = g_date_time_new_from_unix_utc(unix_seconds);
  GDateTime* local = utc != nullptr ? g_date_time_to_timezone(utc, zone) : nullptr;
  if (utc != nullptr)
    g_date_time_unref(utc);
  if (local == nullptr)
    return utc_civil(unix_seconds);
  CivilTime t{};
  g_date_time_get_ymd(local, &t.year, &t.month, &t.day);
  t.hour = g_date_time_get_hour(local);
  t.minute = g_date_time_get_minute(local);
  t.second = g_date_time_get_second(local);
  g_date_time_unref(local);
  return t;
}

void append_job_text(std::string& out, const ZplLogEntry& job) {
  out += fmt::format(" [ZPL  ] uid={} src={} bytes={}", job.uid, job.src, job.bytes);
  if (!job.origin.empty())
    out += " origin=" + job.origin;
  if (job.truncated)
    out += " (truncated to 16KB)";
  if (!job.error.empty())
    out += " ERROR=" + job.error;
  out += "\n    ";
  const std::size_t start = out.size();
  out += job.zpl;
  std::replace(out.begin() + static_cast<std::ptrdiff_t>(start), out.end(), '\n', ' ');
}

// Marks the longest run of values that rise from left to right (gaps
// allowed, empty values skipped): the rows that can stay where they are.
// Patience sorting, O(n log n).
std::vector<bool> longest_rising_run(const std::vector<std::optional<std::size_t>>& values) {
  std::vector<std::size_t> tails; // index of the smallest tail of each run length
  std::vector<std::ptrdiff_t> previous(values.size(), -1);
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!values[i])
      continue;
    const auto place = std::lower_bound(
        tails.begin(), tails.end(), *values[i],
        [&](std::size_t tail, std::size_t value) { return *values[tail] < value; });
    if (place != tails.begin())
      previous[i] = static_cast<std::ptrdiff_t>(*(place - 1));
    if (place == tails.end())
      tails.push_back(i);
    else
      *place = i;
  }
  std::vector<bool> in_run(values.size(), false);
  for (auto i = tails.empty() ? -1 : static_cast<std::ptrdiff_t>(tails.back()); i >= 0;
       i = previous[static_cast<std::size_t>(i)])
    in_run[static_cast<std::size_t>(i)] = true;
  return in_run;
}

} // namespace

EntryPtr make_entry(TimelineEntry entry) {
  std::string text = search_text(entry);
  return std::make_shared<const LogEntry>(LogEntry{std::move(entry), std::move(text)});
}

std::string filter_text(std::string_view typed) {
  const char* begin = typed.data();
  const char* end = begin + typed.size();
  while (begin < end && is_white_space(g_utf8_get_char(begin)))
    begin = g_utf8_next_char(begin);
  while (end > begin) {
    const char* last = g_utf8_find_prev_char(begin, end);
    if (last == nullptr || !is_white_space(g_utf8_get_char(last)))
      break;
    end = last;
  }
  return lower_case(std::string_view(begin, static_cast<std::size_t>(end - begin)));
}

std::string search_text(const TimelineEntry& entry) {
  if (const AgentMessage* message = entry.agent())
    return lower_case(message->text);
  // Lowered part by part: the spaces between them are what GLib would see.
  const ZplLogEntry& job = *entry.zpl();
  std::string joined;
  joined.reserve(job.uid.size() + job.src.size() + job.origin.size() + job.zpl.size() +
                 job.error.size() + 4);
  for (const std::string* part : {&job.uid, &job.src, &job.origin, &job.zpl, &job.error}) {
    if (part != &job.uid)
      joined += ' ';
    append_lower_case(joined, *part);
  }
  return joined;
}

bool matches(const LogEntry& entry, std::string_view filter) {
  if (filter.empty())
    return true;
  // glibc's memmem is far quicker than a naive search on 16 KB of ZPL.
  return ::memmem(entry.search_text.data(), entry.search_text.size(), filter.data(),
                  filter.size()) != nullptr;
}

std::vector<EntryPtr> shown_entries(const Timeline& timeline, std::string_view filter) {
  std::vector<EntryPtr> shown;
  shown.reserve(timeline.entries.size());
  for (auto entry = timeline.entries.rbegin(); entry != timeline.entries.rend(); ++entry)
    if (matches(**entry, filter))
      shown.push_back(*entry);
  return shown;
}

FilterChange filter_change(std::string_view before, std::string_view after) {
  if (after.empty())
    return FilterChange::MatchAll;
  if (before.empty())
    return FilterChange::Different;
  if (after.find(before) != std::string_view::npos)
    return FilterChange::Narrower;
  if (before.find(after) != std::string_view::npos)
    return FilterChange::Wider;
  return FilterChange::Different;
}

namespace {

// "3 older jobs and 1 older line left out": the agent sent more than was
// asked for, and only the newest were kept.
std::optional<std::string> left_out_note(std::size_t jobs, std::size_t lines) {
  const std::string jobs_text = vexl::i18n::ntr("{} older job", "{} older jobs", jobs, jobs);
  const std::string lines_text = vexl::i18n::ntr("{} older line", "{} older lines", lines, lines);
  if (jobs > 0 && lines > 0)
    // TRANSLATORS: {0} is "3 older jobs", {1} is "1 older line".
    return vexl::i18n::tr("{0} and {1} left out", jobs_text, lines_text);
  if (jobs > 0 || lines > 0)
    // TRANSLATORS: {0} is "3 older jobs" or "1 older line".
    return vexl::i18n::tr("{0} left out", jobs > 0 ? jobs_text : lines_text);
  return std::nullopt;
}

} // namespace

std::string count_text(const Timeline* timeline, std::size_t shown_count, std::string_view filter) {
  if (timeline == nullptr)
    return _("Loading…");
  if (timeline->error)
    // TRANSLATORS: {} is why the logs could not be fetched.
    return vexl::i18n::tr("Couldn't load logs: {}",
                          text::readable_within(*timeline->error, text::kRowChars));
  if (timeline->entries.empty())
    return _("No log entries yet — try the Test Prints tab or restart the agent.");
  if (filter.empty()) {
    // TRANSLATORS: the English text keeps "entries" for every number;
    // translations take their own plural forms.
    std::string text = vexl::i18n::ntr("Showing {} entries", "Showing {} entries",
                                       timeline->entries.size(), timeline->entries.size());
    if (timeline->note)
      text += " · " + text::readable_within(*timeline->note, text::kRowChars);
    if (auto left_out = left_out_note(timeline->jobs_left_out, timeline->lines_left_out))
      text += " · " + *left_out;
    return text;
  }
  // TRANSLATORS: {0} entries match the search out of {1}; the English text
  // keeps "entries" for every number.
  return vexl::i18n::ntr("Showing {0} of {1} entries", "Showing {0} of {1} entries",
                         timeline->entries.size(), shown_count, timeline->entries.size());
}

ButtonStates button_states(const Timeline& timeline, std::size_t shown_count) {
  return {shown_count > 0, !timeline.entries.empty()};
}

std::string shown(std::string_view text) {
  return text::readable_within(text, text::kRowChars);
}

std::string shown_source(std::string_view src, std::size_t max_chars) {
  const std::string part = text::shorten_middle(src, max_chars);
  const auto length = static_cast<gssize>(part.size());
  // GLib's Unicode case mapping wants valid UTF-8; bytes that are not are
  // left for `readable` to show, with ASCII letters upper-cased around them.
  char* upper = g_utf8_validate(part.data(), length, nullptr) ? g_utf8_strup(part.data(), length)
                                                              : g_ascii_strup(part.data(), length);
  return text::readable_within(take_string(upper), max_chars);
}

std::string shown_lines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? end : end - start);
    // A carriage return that ends a line is part of the line break.
    if (end != std::string_view::npos && line.ends_with('\r'))
      line.remove_suffix(1);
    out += text::readable(line);
    if (end == std::string_view::npos)
      return out;
    out += '\n';
    start = end + 1;
  }
}

std::string summary_line(std::string_view zpl) {
  for (std::size_t start = 0; start <= zpl.size();) {
    const std::size_t end = zpl.find('\n', start);
    std::string_view line = zpl.substr(start, end == std::string_view::npos ? end : end - start);
    if (end != std::string_view::npos && line.ends_with('\r'))
      line.remove_suffix(1);
    if (!line.empty())
      return std::string(first_chars(line, kSummaryChars));
    if (end == std::string_view::npos)
      break;
    start = end + 1;
  }
  return {};
}

std::string row_label(const LogEntry& entry, GTimeZone* zone) {
  constexpr std::size_t kMaxChars = 200;
  const auto bounded = [](std::string_view text) { return text::readable_within(text, kMaxChars); };
  std::vector<std::string> parts{clock_time(entry.entry.instant, zone)};
  if (const AgentMessage* message = entry.entry.agent()) {
    parts.insert(parts.end(), {"AGENT", bounded(message->text)});
  } else {
    const ZplLogEntry& job = *entry.entry.zpl();
    parts.insert(parts.end(), {"ZPL", shown_source(job.src, kMaxChars), bounded(job.uid),
                               fmt::format("{}B", job.bytes)});
    if (!job.error.empty())
      parts.emplace_back("ERR");
    parts.push_back(bounded(summary_line(job.zpl)));
  }
  std::string label;
  for (const std::string& part : parts) {
    if (part.empty())
      continue;
    if (!label.empty())
      label += ", ";
    label += part;
  }
  return label;
}

std::string clock_time(const Instant& instant, GTimeZone* zone) {
  const CivilTime t = civil_time(instant.unix_seconds, zone);
  return fmt::format("{:02}:{:02}:{:02}", t.hour, t.minute, t.second);
}

std::string stamp_time(const Instant& instant, GTimeZone* zone) {
  const CivilTime t = civil_time(instant.unix_seconds, zone);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:03}", t.year, t.month, t.day, t.hour,
                     t.minute, t.second, instant.nanoseconds / 1'000'000);
}

std::string entry_text(const TimelineEntry& entry, GTimeZone* zone) {
  std::string out = stamp_time(entry.instant, zone);
  if (const AgentMessage* message = entry.agent())
    out += " [AGENT] " + message->text;
  else
    append_job_text(out, *entry.zpl());
  return out;
}

std::string log_text(std::span<const EntryPtr> entries, GTimeZone* zone) {
  std::string out;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0)
      out += '\n';
    out += entry_text(entries[i]->entry, zone);
  }
  return out;
}

std::string merged_log_file_name(std::chrono::system_clock::time_point when, GTimeZone* zone) {
  const auto seconds = std::chrono::floor<std::chrono::seconds>(when).time_since_epoch().count();
  const CivilTime t = civil_time(seconds, zone);
  return fmt::format("brevalt-merged-log-{:04}{:02}{:02}-{:02}{:02}{:02}.txt", t.year, t.month,
                     t.day, t.hour, t.minute, t.second);
}

RowPlan plan_rows(std::span<const void* const> shown_keys, std::span<const void* const> wanted) {
  std::unordered_map<const void*, std::size_t> wanted_at;
  wanted_at.reserve(wanted.size());
  for (std::size_t j = 0; j < wanted.size(); ++j)
    wanted_at.emplace(wanted[j], j);
  // Where each shown row's entry is wanted; none when it is not.
  std::vector<std::optional<std::size_t>> target(shown_keys.size());
  for (std::size_t i = 0; i < shown_keys.size(); ++i)
    if (const auto found = wanted_at.find(shown_keys[i]); found != wanted_at.end())
      target[i] = found->second;

  const std::vector<bool> stays = longest_rising_run(target);
  RowPlan plan;
  std::vector<bool> in_place(wanted.size(), false);
  for (std::size_t i = shown_keys.size(); i-- > 0;) {
    if (stays[i])
      in_place[*target[i]] = true;
    else
      plan.removals.push_back(i);
  }
  for (std::size_t j = 0; j < wanted.size(); ++j)
    if (!in_place[j])
      plan.insertions.push_back(j);
  return plan;
}

} // namespace vexl::logs
