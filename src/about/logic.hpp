// SPDX-License-Identifier: GPL-3.0-or-later
// The About page's decisions, without widgets: the proposed file name of a
// saved ZPL history, link subtitles, and the copy itself.
#pragma once

#include "base/error.hpp"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace vexl::about {

// "vexl-zpl-history-YYYYMMDD-HHMM.jsonl", the time taken in UTC.
std::string history_file_name(std::chrono::system_clock::time_point when);

// The address as a row shows it: "https://example.org/x" gives
// "example.org/x". Text without a scheme comes back unchanged.
std::string without_scheme(std::string_view address);

// Copies `source` to `destination` byte for byte, replacing an existing file,
// and returns the number of bytes copied. The data goes into a temporary file
// beside the destination that is renamed over it at the end, so the
// destination is either untouched or complete. Errors carry the system's
// text ("Permission denied").
Result<std::uint64_t> copy_history(const std::string& source, const std::string& destination);

} // namespace vexl::about
