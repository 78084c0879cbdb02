// SPDX-License-Identifier: GPL-3.0-or-later
// Saving files the user chose: the old file stays whole until the new one is.
#pragma once

#include "base/error.hpp"

#include <functional>
#include <string>
#include <string_view>

namespace vexl::files {

// Replaces `destination` with what `fill` writes to the descriptor it gets.
// The data goes into a temporary file beside the destination that is renamed
// over it at the end, so the destination is either untouched or complete,
// and no temporary file is left behind. A replaced file keeps its
// permissions. Errors carry the system's text ("Permission denied").
Status replace_file(const std::string& destination, const std::function<Status(int fd)>& fill);

// Writes all of `data` to `fd`, resuming after interruptions.
Status write_all(int fd, std::string_view data);

// replace_file with exactly these bytes.
Status save_text(const std::string& destination, std::string_view text);

// The system's text for an errno value.
std::unexpected<Error> system_error(int code);

} // namespace vexl::files
