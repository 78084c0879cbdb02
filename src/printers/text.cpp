// SPDX-License-Identifier: GPL-3.0-or-later
#include "printers/text.hpp"

#include "base/display_text.hpp"

#include <glib.h>

#include <algorithm>

namespace vexl::printers {
namespace {

constexpr std::string_view kReplacement = "\xef\xbf\xbd"; // U+FFFD

// The length of the valid UTF-8 sequence at `at`, or 0 when there is none.
std::size_t sequence_length(std::string_view bytes, std::size_t at) {
  if (static_cast<unsigned char>(bytes[at]) < 0x80)
    return 1; // ASCII, NUL included (GLib's validator refuses NUL)
  const char* here = bytes.data() + at;
  const gunichar c = g_utf8_get_char_validated(here, static_cast<gssize>(bytes.size() - at));
  if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2))
    return 0;
  return static_cast<std::size_t>(g_utf8_next_char(here) - here);
}

// GLib's test plus NEL (U+0085), the one character of Unicode's White_Space
// property that g_unichar_isspace leaves out.
bool is_white_space(gunichar c) {
  return g_unichar_isspace(c) || c == 0x85;
}

} // namespace

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t length = sequence_length(bytes, at);
    if (length == 0) {
      out += kReplacement;
      ++at;
    } else {
      out.append(bytes.substr(at, length));
      at += length;
    }
  }
  return out;
}

bool is_utf8(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t length = sequence_length(bytes, at);
    if (length == 0)
      return false;
    at += length;
  }
  return true;
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t start = text.size();
  std::size_t end = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t valid = sequence_length(text, at);
    const std::size_t length = valid != 0 ? valid : 1; // a stray byte counts as text
    if (valid == 0 || !is_white_space(g_utf8_get_char(text.data() + at))) {
      start = std::min(start, at);
      end = at + length;
    }
    at += length;
  }
  return start < end ? text.substr(start, end - start) : std::string_view();
}

std::string_view first_line(std::string_view text) {
  std::string_view line = text.substr(0, text.find('\n'));
  if (line.size() < text.size() && line.ends_with('\r'))
    line.remove_suffix(1);
  return line;
}

std::string_view first_chars(std::string_view text, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t taken = 0; taken < count && at < text.size(); ++taken)
    at += std::max<std::size_t>(sequence_length(text, at), 1);
  return text.substr(0, at);
}

std::string readable_lines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (true) {
    const std::size_t end = text.find('\n');
    std::string_view line = first_line(text);
    // Tabs separate the columns of a status listing; escaping them would
    // only garble it, and they hide nothing.
    for (std::size_t tab = line.find('\t'); tab != std::string_view::npos; tab = line.find('\t')) {
      out += vexl::text::readable(line.substr(0, tab));
      out += '\t';
      line.remove_prefix(tab + 1);
    }
    out += vexl::text::readable(line);
    if (end == std::string_view::npos)
      return out;
    out += '\n';
    text.remove_prefix(end + 1);
  }
}

} // namespace vexl::printers
