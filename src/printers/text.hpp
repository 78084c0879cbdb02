// SPDX-License-Identifier: GPL-3.0-or-later
// Text from local programs and files as the printer tools read it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vexl::printers {

// The bytes as UTF-8, each byte that is not part of a valid sequence
// replaced by U+FFFD. Valid text, NUL included, comes back unchanged.
std::string lossy_utf8(std::string_view bytes);

// Whether the bytes are valid UTF-8 (NUL is valid).
bool is_utf8(std::string_view bytes);

// Without leading and trailing Unicode white space. Expects valid UTF-8.
std::string_view trim_white_space(std::string_view text);

// Up to the first line feed, one carriage return before it dropped.
std::string_view first_line(std::string_view text);

// A report of several lines made safe to show: each line through
// vexl::text::readable, the line breaks kept ("\r\n" shown as one) and tabs
// kept for the columns they align; any other control character is escaped.
std::string readable_lines(std::string_view text);

// How much of a report its dialog shows: the bytes it reads of the report,
// and the characters of one line (escapes included). Copy takes the whole.
inline constexpr std::size_t kReportShownBytes = 256 * 1024;
inline constexpr std::size_t kReportLineChars = 2000;

// A report as its dialog shows it: `readable_lines` of the report's first
// kReportShownBytes, each line shortened in the middle to kReportLineChars.
// A report cut so stops at the end of a line where one ends near the bound,
// and ends with a line saying how much is not shown.
std::string report_shown(std::string_view report);

// At most `count` characters (Unicode scalar values) of valid UTF-8.
std::string_view first_chars(std::string_view text, std::size_t count);

} // namespace vexl::printers
