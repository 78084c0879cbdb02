// SPDX-License-Identifier: GPL-3.0-or-later
#include "printers/text.hpp"

#include "base/display_text.hpp"
#include "base/i18n.hpp"

#include <fmt/format.h>
#include <glib.h>
#include <glib/gi18n.h>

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

namespace {

// The part of the report the dialog shows, ending at a line feed when one
// comes in the last quarter of the bound; never in the middle of a character.
std::string_view report_head(std::string_view report) {
  if (report.size() <= kReportShownBytes)
    return report;
  std::string_view head = report.substr(0, kReportShownBytes);
  if (const std::size_t feed = head.rfind('\n');
      feed != std::string_view::npos && feed >= kReportShownBytes / 4 * 3)
    return head.substr(0, feed + 1);
  std::size_t end = head.size();
  // Back to the start of a UTF-8 sequence cut by the bound.
  while (end > 0 && (static_cast<unsigned char>(report[end]) & 0xC0) == 0x80 &&
         head.size() - end < 4)
    --end;
  return head.substr(0, end);
}

std::string cut_note(std::size_t left_out_bytes) {
  g_autofree char* size = g_format_size(left_out_bytes);
  // TRANSLATORS: ends a report too long to show whole; {} is the size of what
  // is not shown, e.g. "19.7 MB". "Copy report" is the button's label.
  return vexl::i18n::tr("[The report is cut here; the remaining {} are not shown. "
                        "“Copy report” copies all of it.]",
                        size);
}

} // namespace

std::string report_shown(std::string_view report) {
  const std::string_view head = report_head(report);
  std::string shown;
  shown.reserve(head.size() + 256);
  for (std::string_view rest = head;;) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r'))
      line.remove_suffix(1);
    shown += readable_lines(vexl::text::shorten_middle(line, kReportLineChars));
    // Escapes can lengthen a line again: at most ten times, still bounded.
    if (end == std::string_view::npos)
      break;
    shown += '\n';
    rest.remove_prefix(end + 1);
  }
  if (head.size() < report.size()) {
    if (!shown.empty() && shown.back() != '\n')
      shown += '\n';
    shown += '\n' + cut_note(report.size() - head.size());
  }
  return shown;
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
