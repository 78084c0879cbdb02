// SPDX-License-Identifier: GPL-3.0-or-later
// The Domains page's decisions, as plain functions.
#pragma once

#include <glib.h>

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

// "Approved <date> · source: <source>".
std::string row_subtitle(std::uint64_t approved_at, std::string_view source);

} // namespace vexl::origins
