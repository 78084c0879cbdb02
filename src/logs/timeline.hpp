// SPDX-License-Identifier: GPL-3.0-or-later
// The agent's two logs (ZPL jobs as JSON records, its event log as text
// lines) read from its loopback listener and merged into one timeline.
// Nothing here touches widgets or the network: the GET is a parameter.
#pragma once

#include "base/error.hpp"

#include <glib.h>

#include <chrono>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vexl::logs {

// The two requests; their limits are fixed. A reply with more entries than
// its request asked for keeps only the newest that many.
inline constexpr std::string_view kZplLogPath = "/__logs/zpl?limit=500";
inline constexpr std::string_view kAgentLogPath = "/__logs/agent?limit=1000";
inline constexpr std::size_t kZplLogLimit = 500;
inline constexpr std::size_t kAgentLogLimit = 1000;

// A point in time, independent of any zone, to the nanosecond. Seconds are
// counted from the Unix epoch in 64 bits so that any RFC 3339 year fits.
struct Instant {
  std::int64_t unix_seconds = 0;
  std::int32_t nanoseconds = 0; // 0 to 999 999 999

  static Instant from(std::chrono::system_clock::time_point when);
  friend auto operator<=>(const Instant&, const Instant&) = default;
};

// One ZPL job as the agent records it.
struct ZplLogEntry {
  std::string ts;
  std::string src;
  std::string uid;
  std::string origin;
  std::int64_t bytes = 0;
  std::string zpl; // possibly shortened by the agent
  bool truncated = false;
  std::string error; // empty when the job went through

  friend bool operator==(const ZplLogEntry&, const ZplLogEntry&) = default;
};

struct ZplLogResponse {
  std::string path;
  std::vector<ZplLogEntry> entries; // in the agent's order
  std::optional<std::string> error; // set, even to "", when the agent could not read its log
  std::size_t left_out = 0;         // older jobs beyond kZplLogLimit, not kept
};

struct AgentLogResponse {
  std::string path;
  std::vector<std::string> entries; // in the agent's order
  std::optional<std::string> error;
  std::optional<std::string> note;
  std::size_t left_out = 0; // older lines beyond kAgentLogLimit, not kept
};

struct LineClock;

// Strict readers of the two replies: listed keys are matched exactly and
// must not repeat or change type, other keys are skipped, and only white
// space may follow the object. A syntax error's text ends with
// " at line N column M"; every error text is valid UTF-8.
//
// Every entry is checked, but only the newest `limit` are kept while
// reading, so that an agent sending more than asked for cannot make the
// panel hold all of it: newest as the timeline orders them (by instant, then
// in the agent's order). A job whose `ts` cannot be read is never placed in
// the timeline and so counts as the oldest; an agent line is placed as
// read_agent_line() places it with `clock`.
Result<ZplLogResponse> decode_zpl_log(std::string_view body, std::size_t limit = kZplLogLimit);
Result<AgentLogResponse> decode_agent_log(std::string_view body, const LineClock& clock,
                                          std::size_t limit = kAgentLogLimit);
// The same in the process's local time zone and with the system clock.
Result<AgentLogResponse> decode_agent_log(std::string_view body);

// An RFC 3339 date-time: "T", "t" or a space before the time, an optional
// fraction (digits past nanoseconds are dropped), "Z", "z" or a numeric
// offset. A leap second ":60" counts into the next minute.
std::optional<Instant> parse_rfc3339(std::string_view text);

struct TimeZoneUnref {
  void operator()(GTimeZone* zone) const { g_time_zone_unref(zone); }
};
using TimeZonePtr = std::unique_ptr<GTimeZone, TimeZoneUnref>;

// Where agent lines without a usable timestamp are placed: the zone their
// local timestamps are written in, and the clock for the current time.
struct LineClock {
  GTimeZone* zone = nullptr; // borrowed
  std::function<Instant()> now;
};

// "2025/03/01 14:07:12.123456" in `zone`: nothing when the text has another
// shape or the zone gives that local time no instant or two of them.
std::optional<Instant> parse_local_stamp(std::string_view text, GTimeZone* zone);

struct AgentMessage {
  std::string text;
};

// An agent line placed in time: the instant of its 26-byte timestamp or the
// current time, and the line without its first 27 bytes when it has 28 or
// more. A line that cannot be cut there without splitting a character is
// kept whole and placed at the current time.
struct AgentLine {
  Instant instant;
  AgentMessage message;
};
AgentLine read_agent_line(std::string_view line, const LineClock& clock);
// Only the instant read_agent_line() gives.
Instant agent_line_instant(std::string_view line, const LineClock& clock);

// One entry of the merged timeline: a ZPL job or an agent message.
struct TimelineEntry {
  Instant instant;
  std::variant<ZplLogEntry, AgentMessage> record;

  const ZplLogEntry* zpl() const { return std::get_if<ZplLogEntry>(&record); }
  const AgentMessage* agent() const { return std::get_if<AgentMessage>(&record); }
};

struct LogSnapshot {
  std::string zpl_log_path;           // empty when the ZPL request failed
  std::string agent_log_path;         // empty when the agent request failed
  std::vector<TimelineEntry> entries; // oldest first
  std::optional<std::string> note;
  std::optional<std::string> error; // the first problem met
  std::size_t jobs_left_out = 0;    // beyond the requests' limits
  std::size_t lines_left_out = 0;
};

// A decoded reply, or the plain failure text of its request.
template <class T> using Fetched = std::expected<T, std::string>;

// Both logs in one timeline, sorted by instant with ties kept in order (ZPL
// jobs before agent lines, each log in the agent's order). The error is the
// first of: the ZPL request's failure, the ZPL reply's `error`, the agent
// request's failure, the agent reply's `error`; a failed log never hides
// the other one's entries.
LogSnapshot merge_timeline(Fetched<ZplLogResponse> zpl, Fetched<AgentLogResponse> agent,
                           const LineClock& clock);

// What a GET gave: the status, the body, and the URL that answered.
struct HttpReply {
  long status = 0;
  std::string body;
  std::string final_url;
  bool redirected = false;
};
// A blocking GET under the loopback conventions; a transport failure is an
// error, any status is a reply.
using HttpGet = std::function<Result<HttpReply>(const std::string& url)>;

// The body of a reply to a GET of `url`, or the request's failure text: the
// client's description of a transport failure, or "URL: status code N" (and
// " (redirected from URL)") for a status of 400 or above.
Fetched<std::string> reply_body(const std::string& url, Result<HttpReply> reply);

// One reply's failure text: the client's description of a transport
// failure, "URL: status code N" (and " (redirected from URL)") for a status
// of 400 or above, or the reader's description of an invalid body.
Fetched<ZplLogResponse> fetch_zpl_log(const HttpGet& get, std::string_view base);
Fetched<AgentLogResponse> fetch_agent_log(const HttpGet& get, std::string_view base);

// Requests the ZPL log and then the agent log from `base` (the agent's
// loopback address) and merges them. Never fails as a whole; blocks for both
// requests, so it belongs on a worker thread.
LogSnapshot fetch_timeline(const HttpGet& get, std::string_view base, const LineClock& clock);
// The same in the process's local time zone and with the system clock.
LogSnapshot fetch_timeline(const HttpGet& get, std::string_view base);

} // namespace vexl::logs
