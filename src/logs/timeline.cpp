// SPDX-License-Identifier: GPL-3.0-or-later
#include "logs/timeline.hpp"

#include "base/gobj.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <utility>

namespace vexl::logs {

Instant Instant::from(std::chrono::system_clock::time_point when) {
  const auto since_epoch =
      std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch());
  const auto whole = std::chrono::floor<std::chrono::seconds>(since_epoch);
  return {whole.count(), static_cast<std::int32_t>((since_epoch - whole).count())};
}

namespace {

// ---------------------------------------------------------------------------
// Strict JSON records over nlohmann's SAX interface: the body is read once,
// straight into the records, without a document tree.

// A value as the SAX reader reports it, before a record takes it.
struct Token {
  enum class Kind { Null, Boolean, Integer, WideInteger, Fraction, String, Object, Array };
  Kind kind;
  bool boolean = false;
  std::int64_t integer = 0;
  std::string* text = nullptr; // a string's text, ready to be moved from
  std::string written;         // a number that does not fit, as written
};

std::string describe(const Token& token) {
  switch (token.kind) {
  case Token::Kind::Null:
    return "null";
  case Token::Kind::Boolean:
    return token.boolean ? "boolean true" : "boolean false";
  case Token::Kind::Integer:
    return fmt::format("integer {}", token.integer);
  case Token::Kind::WideInteger:
    return fmt::format("integer {} (out of range)", token.written);
  case Token::Kind::Fraction:
    return fmt::format("number {}", token.written);
  case Token::Kind::String:
    return "string";
  case Token::Kind::Object:
    return "object";
  case Token::Kind::Array:
    return "array";
  }
  return "value";
}

constexpr std::uint32_t bit(int index) {
  return 1u << index;
}

bool is_continuation_byte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Where the reader is inside a log reply.
enum class Level { Document, Response, Entries, Entry, End };

// The listed keys of one JSON object: those seen so far and the one the next
// value belongs to.
struct ObjectKeys {
  std::uint32_t seen = 0;
  int current = -1;
};

template <std::size_t N>
int key_index(const std::array<std::string_view, N>& keys, std::string_view name) {
  const auto found = std::find(keys.begin(), keys.end(), name);
  return found == keys.end() ? -1 : static_cast<int>(found - keys.begin());
}

// Keeps a quoted token short (a broken 16 KB string would otherwise be
// quoted whole): its last bytes, starting on a character.
std::string shorten_token(const std::string& token) {
  constexpr std::size_t kKept = 40;
  if (token.size() <= kKept + 8)
    return token;
  std::size_t start = token.size() - kKept;
  while (start < token.size() && is_continuation_byte(token[start]))
    ++start;
  return "…" + token.substr(start);
}

// The reader's own words without its prefixes: what() reads
// "[json.exception.parse_error.101] parse error at line 1, column 2: <description>"
// or "[json.exception.out_of_range.406] <description>".
std::string reader_description(const std::string& what) {
  std::string_view text = what;
  if (text.starts_with('[')) {
    if (const auto end = text.find("] "); end != std::string_view::npos)
      text.remove_prefix(end + 2);
  }
  if (text.starts_with("parse error")) {
    if (const auto colon = text.find(": "); colon != std::string_view::npos)
      text.remove_prefix(colon + 2);
  }
  return std::string(text);
}

// "<reader's description> at line N column M": the line and column (in
// bytes, from 1) of the byte the reader stopped at. `position` counts the
// bytes read, that one included, or one past the end at the end of input.
std::string syntax_error_text(std::string_view body, std::size_t position,
                              const std::string& last_token, const std::string& what) {
  std::string description = reader_description(what);
  const std::string quoted = "'" + last_token + "'";
  if (const auto at = description.find(quoted); at != std::string::npos)
    description.replace(at, quoted.size(), "'" + shorten_token(last_token) + "'");

  const std::size_t offset = std::min(position > 0 ? position - 1 : 0, body.size());
  const std::string_view before = body.substr(0, offset);
  const auto line = 1 + std::count(before.begin(), before.end(), '\n');
  const auto line_start = before.rfind('\n');
  const auto column = offset - (line_start == std::string_view::npos ? 0 : line_start + 1) + 1;
  description += fmt::format(" at line {} column {}", line, column);

  // Tokens are quoted byte for byte, broken UTF-8 included.
  return take_string(
      g_utf8_make_valid(description.data(), static_cast<gssize>(description.size())));
}

// The newest `limit` of the records offered one by one, newest by rank and
// then by arrival. Holds at most `limit` records at any time, so a reply with
// far more entries than asked for costs no more than one with the limit.
template <class Record, class Rank> class NewestKept {
public:
  explicit NewestKept(std::size_t limit) : limit_(limit) {}

  void offer(Record record, Rank rank) {
    Slot slot{std::move(rank), arrivals_++, std::move(record)};
    if (kept_.size() < limit_) {
      kept_.push_back(std::move(slot));
      std::push_heap(kept_.begin(), kept_.end(), newer);
      return;
    }
    ++left_out_;
    if (kept_.empty() || !newer(slot, kept_.front()))
      return;
    std::pop_heap(kept_.begin(), kept_.end(), newer);
    kept_.back() = std::move(slot);
    std::push_heap(kept_.begin(), kept_.end(), newer);
  }

  std::size_t left_out() const { return left_out_; }

  // The kept records in the order they arrived.
  std::vector<Record> take() {
    std::sort(kept_.begin(), kept_.end(),
              [](const Slot& a, const Slot& b) { return a.arrival < b.arrival; });
    std::vector<Record> records;
    records.reserve(kept_.size());
    for (Slot& slot : kept_)
      records.push_back(std::move(slot.record));
    kept_.clear();
    return records;
  }

private:
  struct Slot {
    Rank rank;
    std::size_t arrival;
    Record record;
  };
  // Ordered so that the heap's front is the oldest record kept.
  static bool newer(const Slot& a, const Slot& b) {
    if (a.rank != b.rank)
      return b.rank < a.rank;
    return a.arrival > b.arrival;
  }

  std::size_t limit_;
  std::size_t arrivals_ = 0;
  std::size_t left_out_ = 0;
  std::vector<Slot> kept_;
};

// The SAX side shared by both replies: skipping of unlisted keys with their
// values, type checks, and error texts. `Reply` supplies on_key, on_value,
// on_close and location.
template <class Reply> class StrictReader {
public:
  explicit StrictReader(std::string_view body) : body_(body) {}

  bool null() { return value(Token{Token::Kind::Null}); }
  bool boolean(bool v) { return value(Token{Token::Kind::Boolean, v}); }
  bool number_integer(std::int64_t v) { return value(Token{Token::Kind::Integer, false, v}); }
  bool number_unsigned(std::uint64_t v) {
    if (v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return value(Token{Token::Kind::Integer, false, static_cast<std::int64_t>(v)});
    return value(Token{Token::Kind::WideInteger, false, 0, nullptr, std::to_string(v)});
  }
  bool number_float(double, const std::string& written) {
    return value(Token{Token::Kind::Fraction, false, 0, nullptr, written});
  }
  bool string(std::string& text) { return value(Token{Token::Kind::String, false, 0, &text}); }
  bool binary(nlohmann::json::binary_t&) { return fail("unexpected binary value"); }
  bool start_object(std::size_t) { return open(Token::Kind::Object); }
  bool start_array(std::size_t) { return open(Token::Kind::Array); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(std::string& name) { return skip_depth_ > 0 || self().on_key(name); }
  bool parse_error(std::size_t position, const std::string& last_token,
                   const nlohmann::detail::exception& error) {
    return fail(syntax_error_text(body_, position, last_token, error.what()));
  }

  // Reads the whole body; the error text when it is not a valid reply.
  std::optional<std::string> read() {
    nlohmann::json::sax_parse(body_.data(), body_.data() + body_.size(), &self());
    return std::move(error_);
  }

protected:
  Level level_ = Level::Document;

  bool fail(std::string message) {
    error_ = std::move(message);
    return false;
  }

  // Takes a key of an object whose listed keys are `keys`; any other key is
  // skipped together with its value.
  template <std::size_t N>
  bool take_key(ObjectKeys& object, const std::array<std::string_view, N>& keys,
                std::string_view name, std::string_view where) {
    const int index = key_index(keys, name);
    if (index < 0) {
      skip_next_ = true;
      return true;
    }
    if ((object.seen & bit(index)) != 0)
      return fail(fmt::format("{}duplicate field `{}`", where, name));
    object.seen |= bit(index);
    object.current = index;
    return true;
  }

  template <std::size_t N>
  bool require_keys(const ObjectKeys& object, const std::array<std::string_view, N>& keys,
                    std::uint32_t required, std::string_view where) {
    const std::uint32_t missing = required & ~object.seen;
    if (missing == 0)
      return true;
    return fail(fmt::format("{}missing field `{}`", where, keys[std::countr_zero(missing)]));
  }

  bool mistyped(const Token& token, std::string_view expected) {
    return fail(
        fmt::format("{}: expected {}, found {}", self().location(), expected, describe(token)));
  }

  bool take(Token& token, std::string& into) {
    if (token.kind != Token::Kind::String)
      return mistyped(token, "a string");
    into = std::move(*token.text);
    return true;
  }
  // A string that may be null: null leaves it absent.
  bool take(Token& token, std::optional<std::string>& into) {
    if (token.kind == Token::Kind::Null) {
      into.reset();
      return true;
    }
    if (token.kind != Token::Kind::String)
      return mistyped(token, "a string or null");
    into = std::move(*token.text);
    return true;
  }
  bool take(Token& token, std::int64_t& into) {
    if (token.kind != Token::Kind::Integer)
      return mistyped(token, "a signed 64-bit integer");
    into = token.integer;
    return true;
  }
  bool take(Token& token, bool& into) {
    if (token.kind != Token::Kind::Boolean)
      return mistyped(token, "a boolean");
    into = token.boolean;
    return true;
  }

  // The top-level value opens the reply.
  bool open_document(const Token& token) {
    if (token.kind != Token::Kind::Object)
      return fail(fmt::format("expected a JSON object, found {}", describe(token)));
    level_ = Level::Response;
    return true;
  }

private:
  Reply& self() { return static_cast<Reply&>(*this); }

  bool value(Token token) {
    if (skip_depth_ > 0 || std::exchange(skip_next_, false))
      return true;
    return self().on_value(token);
  }
  bool open(Token::Kind kind) {
    if (skip_depth_ > 0 || std::exchange(skip_next_, false)) {
      ++skip_depth_;
      return true;
    }
    Token token{kind};
    return self().on_value(token);
  }
  bool close() {
    if (skip_depth_ > 0) {
      --skip_depth_;
      return true;
    }
    return self().on_close();
  }

  std::string_view body_;
  std::optional<std::string> error_;
  int skip_depth_ = 0;     // depth inside a skipped container
  bool skip_next_ = false; // the value of an unlisted key comes next
};

// --- ZplLogResponse ---------------------------------------------------------

enum ZplResponseKey { kZplPath, kZplEntries, kZplError };
constexpr std::array<std::string_view, 3> kZplResponseKeys = {"path", "entries", "error"};

enum ZplEntryKey { kTs, kSrc, kUid, kOrigin, kBytes, kZpl, kTruncated, kJobError };
constexpr std::array<std::string_view, 8> kZplEntryKeys = {"ts",    "src", "uid",       "origin",
                                                           "bytes", "zpl", "truncated", "error"};
constexpr std::uint32_t kRequiredEntryKeys = bit(kTs) | bit(kSrc) | bit(kUid);

class ZplLogReader : public StrictReader<ZplLogReader> {
public:
  ZplLogReader(std::string_view body, std::size_t limit) : StrictReader(body), jobs_(limit) {}
  ZplLogResponse reply;

  void finish() {
    reply.entries = jobs_.take();
    reply.left_out = jobs_.left_out();
  }

  bool on_key(std::string_view name) {
    if (level_ == Level::Entry)
      return take_key(job_keys_, kZplEntryKeys, name, job_path() + ": ");
    return take_key(response_keys_, kZplResponseKeys, name, "");
  }

  bool on_value(Token& token) {
    switch (level_) {
    case Level::Document:
      return open_document(token);
    case Level::Response:
      return response_value(token);
    case Level::Entries:
      return entries_value(token);
    case Level::Entry:
      return job_value(token);
    case Level::End:
      break;
    }
    return fail("unexpected value after the reply");
  }

  bool on_close() {
    switch (level_) {
    case Level::Entry: {
      level_ = Level::Entries;
      if (!require_keys(job_keys_, kZplEntryKeys, kRequiredEntryKeys, job_path() + ": "))
        return false;
      std::optional<Instant> when = parse_rfc3339(job_.ts);
      jobs_.offer(std::exchange(job_, {}), when);
      return true;
    }
    case Level::Entries:
      level_ = Level::Response;
      return true;
    default:
      level_ = Level::End;
      return true;
    }
  }

  std::string location() const {
    switch (level_) {
    case Level::Entry:
      return fmt::format("{}.{}", job_path(), kZplEntryKeys[job_keys_.current]);
    case Level::Entries:
      return fmt::format("entries[{}]", jobs_seen_);
    default:
      return std::string(kZplResponseKeys[response_keys_.current]);
    }
  }

private:
  // The job being read.
  std::string job_path() const { return fmt::format("entries[{}]", jobs_seen_ - 1); }

  bool response_value(Token& token) {
    switch (response_keys_.current) {
    case kZplPath:
      return take(token, reply.path);
    case kZplEntries:
      if (token.kind != Token::Kind::Array)
        return mistyped(token, "an array");
      level_ = Level::Entries;
      return true;
    default:
      return take(token, reply.error);
    }
  }

  bool entries_value(const Token& token) {
    if (token.kind != Token::Kind::Object)
      return mistyped(token, "an object");
    ++jobs_seen_;
    job_keys_ = {};
    level_ = Level::Entry;
    return true;
  }

  bool job_value(Token& token) {
    ZplLogEntry& job = job_;
    switch (job_keys_.current) {
    case kTs:
      return take(token, job.ts);
    case kSrc:
      return take(token, job.src);
    case kUid:
      return take(token, job.uid);
    case kOrigin:
      return take(token, job.origin);
    case kBytes:
      return take(token, job.bytes);
    case kZpl:
      return take(token, job.zpl);
    case kTruncated:
      return take(token, job.truncated);
    default: {
      std::optional<std::string> error;
      if (!take(token, error))
        return false;
      job.error = std::move(error).value_or("");
      return true;
    }
    }
  }

  ObjectKeys response_keys_;
  ObjectKeys job_keys_;
  ZplLogEntry job_; // the job being read
  std::size_t jobs_seen_ = 0;
  // A job that cannot be placed in time (no rank) is the first to go.
  NewestKept<ZplLogEntry, std::optional<Instant>> jobs_;
};

// --- AgentLogResponse -------------------------------------------------------

enum AgentResponseKey { kAgentPath, kAgentEntries, kAgentError, kAgentNote };
constexpr std::array<std::string_view, 4> kAgentResponseKeys = {"path", "entries", "error", "note"};

class AgentLogReader : public StrictReader<AgentLogReader> {
public:
  AgentLogReader(std::string_view body, const LineClock& clock, std::size_t limit)
      : StrictReader(body), clock_(clock), lines_(limit) {}
  AgentLogResponse reply;

  void finish() {
    reply.entries = lines_.take();
    reply.left_out = lines_.left_out();
  }

  bool on_key(std::string_view name) { return take_key(keys_, kAgentResponseKeys, name, ""); }

  bool on_value(Token& token) {
    switch (level_) {
    case Level::Document:
      return open_document(token);
    case Level::Response:
      return response_value(token);
    case Level::Entries:
      return line_value(token);
    default:
      break;
    }
    return fail("unexpected value after the reply");
  }

  bool on_close() {
    level_ = level_ == Level::Entries ? Level::Response : Level::End;
    return true;
  }

  std::string location() const {
    if (level_ == Level::Entries)
      return fmt::format("entries[{}]", lines_seen_ - 1);
    return std::string(kAgentResponseKeys[keys_.current]);
  }

private:
  bool line_value(Token& token) {
    ++lines_seen_;
    std::string line;
    if (!take(token, line))
      return false;
    const Instant when = agent_line_instant(line, clock_);
    lines_.offer(std::move(line), when);
    return true;
  }

  bool response_value(Token& token) {
    switch (keys_.current) {
    case kAgentPath:
      return take(token, reply.path);
    case kAgentEntries:
      if (token.kind != Token::Kind::Array)
        return mistyped(token, "an array");
      level_ = Level::Entries;
      return true;
    case kAgentError:
      return take(token, reply.error);
    default:
      return take(token, reply.note);
    }
  }

  ObjectKeys keys_;
  const LineClock& clock_;
  std::size_t lines_seen_ = 0;
  NewestKept<std::string, Instant> lines_;
};

template <class Reader, class... Args>
auto decode_with(std::string_view body, Args&&... args) -> Result<decltype(Reader::reply)> {
  Reader reader(body, std::forward<Args>(args)...);
  if (auto error = reader.read())
    return fail(std::move(*error));
  reader.finish();
  return std::move(reader.reply);
}

// ---------------------------------------------------------------------------
// Times.

// Reads fixed-width fields left to right; any mismatch sticks.
class Cursor {
public:
  explicit Cursor(std::string_view text) : text_(text) {}

  bool ok() const { return ok_; }
  bool at_end() const { return pos_ == text_.size(); }

  // Exactly `width` ASCII digits.
  int number(std::size_t width) {
    int value = 0;
    for (std::size_t i = 0; i < width; ++i) {
      const char c = peek();
      if (c < '0' || c > '9')
        return broken();
      value = value * 10 + (c - '0');
      ++pos_;
    }
    return value;
  }

  void expect(char wanted) {
    if (peek() != wanted)
      broken();
    else
      ++pos_;
  }

  // The next character if it is one of `chars`, else 0 (and nothing moves).
  char accept_any(std::string_view chars) {
    const char c = peek();
    if (c == '\0' || chars.find(c) == std::string_view::npos)
      return '\0';
    ++pos_;
    return c;
  }

  // Nanoseconds of one or more fraction digits; those past nine are dropped.
  std::int32_t fraction() {
    std::int32_t nanos = 0;
    std::size_t count = 0;
    for (char c = peek(); c >= '0' && c <= '9'; c = peek()) {
      if (count++ < 9)
        nanos = nanos * 10 + (c - '0');
      ++pos_;
    }
    if (count == 0)
      return broken();
    for (; count < 9; ++count)
      nanos *= 10;
    return nanos;
  }

  int broken() {
    ok_ = false;
    pos_ = text_.size();
    return 0;
  }

private:
  char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }

  std::string_view text_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

// Seconds from 1970-01-01 00:00:00 to a calendar date and time of day, or
// nothing when the date does not exist.
std::optional<std::int64_t> civil_seconds(int year, int month, int day, int hour, int minute,
                                          int second) {
  const std::chrono::year_month_day date{std::chrono::year(year),
                                         std::chrono::month(static_cast<unsigned>(month)),
                                         std::chrono::day(static_cast<unsigned>(day))};
  if (!date.ok())
    return std::nullopt;
  const std::int64_t days = std::chrono::sys_days(date).time_since_epoch().count();
  return days * 86400 + hour * 3600 + minute * 60 + second;
}

// The offset from UTC of a local time, when the zone gives it exactly one:
// a time in a gap has no interval of either type, an ambiguous one has a
// standard and a daylight interval that differ.
std::optional<std::int32_t> unique_offset(GTimeZone* zone, std::int64_t local) {
  const int standard = g_time_zone_find_interval(zone, G_TIME_TYPE_STANDARD, local);
  const int daylight = g_time_zone_find_interval(zone, G_TIME_TYPE_DAYLIGHT, local);
  if (standard < 0 && daylight < 0)
    return std::nullopt;
  if (standard >= 0 && daylight >= 0 && standard != daylight)
    return std::nullopt;
  return g_time_zone_get_offset(zone, standard >= 0 ? standard : daylight);
}

// ---------------------------------------------------------------------------
// The merge.

void keep_first_error(LogSnapshot& snapshot, std::string text) {
  if (!snapshot.error)
    snapshot.error = std::move(text);
}

void add_zpl_part(LogSnapshot& snapshot, Fetched<ZplLogResponse> zpl) {
  if (!zpl) {
    keep_first_error(snapshot, std::move(zpl.error()));
    return;
  }
  snapshot.zpl_log_path = std::move(zpl->path);
  if (zpl->error) {
    keep_first_error(snapshot, std::move(*zpl->error));
    return;
  }
  snapshot.jobs_left_out = zpl->left_out;
  // A job that cannot be placed in time is left out.
  for (ZplLogEntry& job : zpl->entries)
    if (const auto when = parse_rfc3339(job.ts))
      snapshot.entries.push_back({*when, std::move(job)});
}

void add_agent_part(LogSnapshot& snapshot, Fetched<AgentLogResponse> agent,
                    const LineClock& clock) {
  if (!agent) {
    keep_first_error(snapshot, std::move(agent.error()));
    return;
  }
  snapshot.agent_log_path = std::move(agent->path);
  snapshot.note = std::move(agent->note);
  if (agent->error) {
    keep_first_error(snapshot, std::move(*agent->error));
    return;
  }
  snapshot.lines_left_out = agent->left_out;
  for (const std::string& line : agent->entries) {
    AgentLine placed = read_agent_line(line, clock);
    snapshot.entries.push_back({placed.instant, std::move(placed.message)});
  }
}

// "URL: status code N", naming the URL that answered.
std::string status_failure(const std::string& requested, const HttpReply& reply) {
  const std::string& answered = reply.final_url.empty() ? requested : reply.final_url;
  std::string text = fmt::format("{}: status code {}", answered, reply.status);
  if (reply.redirected)
    text += fmt::format(" (redirected from {})", requested);
  return text;
}

template <class Reply, class Decode>
Fetched<Reply> fetch_log(const HttpGet& get, const std::string& url, Decode decode) {
  Fetched<std::string> body = reply_body(url, get(url));
  if (!body)
    return std::unexpected(std::move(body.error()));
  Result<Reply> decoded = decode(*body);
  if (!decoded)
    return std::unexpected(decoded.error().one_line());
  return std::move(*decoded);
}

} // namespace

Fetched<std::string> reply_body(const std::string& url, Result<HttpReply> reply) {
  if (!reply)
    return std::unexpected(reply.error().one_line());
  if (reply->status >= 400)
    return std::unexpected(status_failure(url, *reply));
  return std::move(reply->body);
}

Result<ZplLogResponse> decode_zpl_log(std::string_view body, std::size_t limit) {
  return decode_with<ZplLogReader>(body, limit);
}

Result<AgentLogResponse> decode_agent_log(std::string_view body, const LineClock& clock,
                                          std::size_t limit) {
  return decode_with<AgentLogReader>(body, clock, limit);
}

Result<AgentLogResponse> decode_agent_log(std::string_view body) {
  const TimeZonePtr local(g_time_zone_new_local());
  const LineClock clock{local.get(),
                        [] { return Instant::from(std::chrono::system_clock::now()); }};
  return decode_agent_log(body, clock);
}

std::optional<Instant> parse_rfc3339(std::string_view text) {
  Cursor at(text);
  const int year = at.number(4);
  at.expect('-');
  const int month = at.number(2);
  at.expect('-');
  const int day = at.number(2);
  if (at.accept_any("Tt ") == '\0')
    at.broken();
  const int hour = at.number(2);
  at.expect(':');
  const int minute = at.number(2);
  at.expect(':');
  const int second = at.number(2);
  const std::int32_t nanos = at.accept_any(".") != '\0' ? at.fraction() : 0;

  int offset = 0;
  if (const char sign = at.accept_any("Zz+-"); sign == '+' || sign == '-') {
    const int offset_hours = at.number(2);
    at.expect(':');
    const int offset_minutes = at.number(2);
    if (offset_hours > 23 || offset_minutes > 59)
      return std::nullopt;
    offset = (sign == '-' ? -1 : 1) * (offset_hours * 3600 + offset_minutes * 60);
  } else if (sign == '\0') {
    at.broken();
  }
  if (!at.ok() || !at.at_end() || hour > 23 || minute > 59 || second > 60)
    return std::nullopt;

  const auto local = civil_seconds(year, month, day, hour, minute, second);
  if (!local)
    return std::nullopt;
  return Instant{*local - offset, nanos};
}

std::optional<Instant> parse_local_stamp(std::string_view text, GTimeZone* zone) {
  // 2025/03/01 14:07:12.123456
  Cursor at(text);
  const int year = at.number(4);
  at.expect('/');
  const int month = at.number(2);
  at.expect('/');
  const int day = at.number(2);
  at.expect(' ');
  const int hour = at.number(2);
  at.expect(':');
  const int minute = at.number(2);
  at.expect(':');
  const int second = at.number(2);
  at.expect('.');
  const int micros = at.number(6);
  if (!at.ok() || !at.at_end() || hour > 23 || minute > 59 || second > 59)
    return std::nullopt;

  const auto local = civil_seconds(year, month, day, hour, minute, second);
  if (!local)
    return std::nullopt;
  const auto offset = unique_offset(zone, *local);
  if (!offset)
    return std::nullopt;
  return Instant{*local - *offset, micros * 1000};
}

namespace {

constexpr std::size_t kStampBytes = 26;
constexpr std::size_t kCut = kStampBytes + 1; // the timestamp and one space

bool cuttable(std::string_view line) {
  return !(line.size() > kCut && is_continuation_byte(line[kCut]));
}

} // namespace

Instant agent_line_instant(std::string_view line, const LineClock& clock) {
  std::optional<Instant> instant;
  if (cuttable(line) && line.size() >= kCut)
    instant = parse_local_stamp(line.substr(0, kStampBytes), clock.zone);
  return instant ? *instant : clock.now();
}

AgentLine read_agent_line(std::string_view line, const LineClock& clock) {
  if (!cuttable(line))
    return {clock.now(), {std::string(line)}};
  const std::string_view message = line.size() > kCut ? line.substr(kCut) : line;
  return {agent_line_instant(line, clock), {std::string(message)}};
}

LogSnapshot merge_timeline(Fetched<ZplLogResponse> zpl, Fetched<AgentLogResponse> agent,
                           const LineClock& clock) {
  LogSnapshot snapshot;
  snapshot.entries.reserve((zpl ? zpl->entries.size() : 0) + (agent ? agent->entries.size() : 0));
  add_zpl_part(snapshot, std::move(zpl));
  add_agent_part(snapshot, std::move(agent), clock);
  std::stable_sort(
      snapshot.entries.begin(), snapshot.entries.end(),
      [](const TimelineEntry& a, const TimelineEntry& b) { return a.instant < b.instant; });
  return snapshot;
}

namespace {

Fetched<AgentLogResponse> fetch_agent_log(const HttpGet& get, std::string_view base,
                                          const LineClock& clock) {
  return fetch_log<AgentLogResponse>(
      get, std::string(base) + std::string(kAgentLogPath),
      [&clock](std::string_view body) { return decode_agent_log(body, clock); });
}

} // namespace

Fetched<ZplLogResponse> fetch_zpl_log(const HttpGet& get, std::string_view base) {
  return fetch_log<ZplLogResponse>(get, std::string(base) + std::string(kZplLogPath),
                                   [](std::string_view body) { return decode_zpl_log(body); });
}

Fetched<AgentLogResponse> fetch_agent_log(const HttpGet& get, std::string_view base) {
  return fetch_log<AgentLogResponse>(get, std::string(base) + std::string(kAgentLogPath),
                                     [](std::string_view body) { return decode_agent_log(body); });
}

LogSnapshot fetch_timeline(const HttpGet& get, std::string_view base, const LineClock& clock) {
  // One request after the other: the agent log is asked for whatever the
  // ZPL log gave.
  Fetched<ZplLogResponse> zpl = fetch_zpl_log(get, base);
  Fetched<AgentLogResponse> agent = fetch_agent_log(get, base, clock);
  return merge_timeline(std::move(zpl), std::move(agent), clock);
}

LogSnapshot fetch_timeline(const HttpGet& get, std::string_view base) {
  const TimeZonePtr local(g_time_zone_new_local());
  const LineClock clock{local.get(),
                        [] { return Instant::from(std::chrono::system_clock::now()); }};
  return fetch_timeline(get, base, clock);
}

} // namespace vexl::logs
