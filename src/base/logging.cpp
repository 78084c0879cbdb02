// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/logging.hpp"

#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <unistd.h>

namespace vexl::log {
namespace {

std::optional<Level> parse_level(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower == "off")
    return Level::Off;
  if (lower == "error")
    return Level::Error;
  if (lower == "warn" || lower == "warning")
    return Level::Warn;
  if (lower == "info")
    return Level::Info;
  if (lower == "debug")
    return Level::Debug;
  if (lower == "trace")
    return Level::Trace;
  return std::nullopt;
}

bool valid_target(std::string_view target) {
  if (target.empty())
    return false;
  return std::all_of(target.begin(), target.end(),
                     [](unsigned char c) { return std::isalnum(c) || c == '_' || c == ':'; });
}

bool covers(std::string_view directive_target, std::string_view target) {
  if (!target.starts_with(directive_target))
    return false;
  return target.size() == directive_target.size() ||
         target.substr(directive_target.size()).starts_with("::");
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
    s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
    s.remove_suffix(1);
  return s;
}

// Written once by init() before any other thread exists; read-only afterwards.
Filter g_filter = Filter::parse("", [](const std::string&) {});
bool g_colour = false;

const char* level_name(Level level) {
  switch (level) {
  case Level::Error:
    return "ERROR";
  case Level::Warn:
    return "WARN";
  case Level::Info:
    return "INFO";
  case Level::Debug:
    return "DEBUG";
  case Level::Trace:
    return "TRACE";
  case Level::Off:
    break;
  }
  return "OFF";
}

const char* level_colour(Level level) {
  switch (level) {
  case Level::Error:
    return "\x1b[31m";
  case Level::Warn:
    return "\x1b[33m";
  case Level::Info:
    return "\x1b[32m";
  case Level::Debug:
    return "\x1b[34m";
  case Level::Trace:
    return "\x1b[35m";
  case Level::Off:
    break;
  }
  return "";
}

} // namespace

Filter Filter::parse(std::string_view spec,
                     const std::function<void(const std::string&)>& ignored) {
  Filter filter;
  std::optional<Level> default_level;
  std::size_t start = 0;
  while (start <= spec.size()) {
    const std::size_t comma = std::min(spec.find(',', start), spec.size());
    const std::string_view piece = trim(spec.substr(start, comma - start));
    start = comma + 1;
    if (piece.empty())
      continue;
    const std::size_t eq = piece.find('=');
    if (eq == std::string_view::npos) {
      if (auto level = parse_level(piece))
        default_level = level;
      else
        ignored(fmt::format("ignoring `{}`: not a level (use error, warn, info, debug, trace "
                            "or off) nor target=level",
                            piece));
      continue;
    }
    const std::string_view target = trim(piece.substr(0, eq));
    const std::string_view level_text = trim(piece.substr(eq + 1));
    if (!valid_target(target)) {
      ignored(fmt::format("ignoring `{}`: invalid target", piece));
      continue;
    }
    const auto level = parse_level(level_text);
    if (!level) {
      ignored(fmt::format("ignoring `{}`: invalid level `{}`", piece, level_text));
      continue;
    }
    filter.directives_.push_back({std::string(target), *level});
  }
  if (default_level)
    filter.default_level_ = *default_level;
  else if (!filter.directives_.empty())
    filter.default_level_ = Level::Error; // targeted directives only: others keep errors
  std::stable_sort(
      filter.directives_.begin(), filter.directives_.end(),
      [](const Directive& a, const Directive& b) { return a.target.size() > b.target.size(); });
  return filter;
}

bool Filter::enabled(Level level, std::string_view target) const {
  for (const auto& directive : directives_)
    if (covers(directive.target, target))
      return level <= directive.level;
  return level <= default_level_;
}

std::string format_line(std::chrono::system_clock::time_point when, Level level,
                        std::string_view target, std::string_view message, bool colour) {
  using namespace std::chrono;
  const auto seconds = floor<std::chrono::seconds>(when);
  const auto micros = duration_cast<microseconds>(when - seconds).count();
  // fmt 9 formats a system-clock time in local time, and drops sub-seconds:
  // break the time down in UTC ourselves.
  const std::time_t epoch = system_clock::to_time_t(seconds);
  std::tm utc{};
  gmtime_r(&epoch, &utc);
  const std::string stamp =
      fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, micros);
  if (!colour)
    return fmt::format("{} {:>5} {}: {}\n", stamp, level_name(level), target, message);
  return fmt::format("\x1b[2m{}\x1b[0m {}{:>5}\x1b[0m \x1b[2m{}:\x1b[0m {}\n", stamp,
                     level_colour(level), level_name(level), target, message);
}

namespace {

bool is_bidi_control(gunichar c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

void append_escape(std::string& out, gunichar c) {
  switch (c) {
  case '\n':
    out += "\\n";
    return;
  case '\r':
    out += "\\r";
    return;
  case '\t':
    out += "\\t";
    return;
  default:
    out += fmt::format("\\u{{{:x}}}", c);
  }
}

} // namespace

std::string escape_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    const auto byte = static_cast<unsigned char>(*p);
    if (byte >= 0x20 && byte < 0x7f) { // the common case: printable ASCII
      out += *p++;
      continue;
    }
    if (byte < 0x20 || byte == 0x7f) {
      append_escape(out, byte);
      ++p;
      continue;
    }
    const gunichar c = g_utf8_get_char_validated(p, end - p);
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
      out += fmt::format("\\x{{{:02x}}}", byte);
      ++p;
      continue;
    }
    const char* next = g_utf8_next_char(p);
    if ((c >= 0x80 && c < 0xa0) || is_bidi_control(c))
      append_escape(out, c);
    else
      out.append(p, next);
    p = next;
  }
  return out;
}

Error escaped_error(const Error& error) {
  const auto& chain = error.chain();
  Error out(escape_controls(chain.back()));
  for (auto it = chain.rbegin() + 1; it != chain.rend(); ++it)
    out = std::move(out).context(escape_controls(*it));
  return out;
}

void init_with(Filter filter, bool colour) {
  g_filter = std::move(filter);
  g_colour = colour;
}

void init() {
  const char* no_colour = std::getenv("NO_COLOR");
  const char* spec = std::getenv(kFilterVariable);
  auto filter = Filter::parse(spec != nullptr ? spec : "", [](const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
  });
  init_with(std::move(filter), no_colour == nullptr || *no_colour == '\0');
}

bool enabled(Level level, std::string_view target) {
  return g_filter.enabled(level, target);
}

void write(Level level, std::string_view target, std::string_view message) {
  const std::string line =
      format_line(std::chrono::system_clock::now(), level, target, message, g_colour);
  // One write per line keeps lines from different threads whole.
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, rest.data(), rest.size());
    if (n <= 0)
      return;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

} // namespace vexl::log
