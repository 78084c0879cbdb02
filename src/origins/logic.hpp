// SPDX-License-Identifier: GPL-3.0-or-later
// The Domains page's decisions, as plain functions.
#pragma once

#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vexl::origins {

// The origin that typed text stands for: scheme and host in lower case, with
// anything from the first "/" after the host dropped. Nothing for text that
// is not an http or https origin.
std::optional<std::string> normalise_origin(std::string_view text);

// `when` written with `pattern`, or "Invalid date" when GLib cannot format it.
std::string format_date(GDateTime* when, const char* pattern);

// An approval time as a local date, e.g. "2025-03-01 14:07"; "@" + seconds
// when the local zone has no date for it.
std::string approval_date(std::uint64_t seconds);

// How much of an origin a row shows (in characters, before escapes), of a
// source, and of an origin in the row's tooltip.
inline constexpr std::size_t kRowOriginChars = 200;
inline constexpr std::size_t kRowSourceChars = 100;
inline constexpr std::size_t kRowTooltipChars = 4000;
// The most origins the page lists.
inline constexpr std::size_t kMaxShownOrigins = 300;

// "Approved <date> · source: <source>", the source readable and bounded.
std::string row_subtitle(std::uint64_t approved_at, std::string_view source);

// The origin as its row shows it: readable, shortened in the middle.
std::string row_title(std::string_view origin);
// More of the origin, when the row had to shorten it; nothing otherwise.
std::optional<std::string> row_tooltip(std::string_view origin);

// "N more origins are not shown"; empty for none.
std::string left_out_text(std::size_t left_out);

} // namespace vexl::origins
