// SPDX-License-Identifier: GPL-3.0-or-later
// Opening ZPL that did not come from the agent (a file, the clipboard): the
// bounds and the texts, decided without a display.
#pragma once

#include "base/error.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vexl::open_zpl {

// A label job is kilobytes; even one full of graphics stays well under this.
// A bigger file is refused before the preview or the agent sees it.
inline constexpr std::size_t kMaxJobBytes = 4u << 20;

// The names the open dialog offers; any file can still be picked under
// "All files" or dropped.
inline constexpr const char* kZplPatterns[] = {"*.zpl", "*.ZPL", "*.prn", "*.PRN", "*.txt",
                                               "*.TXT"};

// Whether a read of `size` bytes is refused.
bool too_large(std::size_t size);

// The toasts of an open that did not end in a preview.
std::string too_large_toast(std::string_view name);
std::string empty_toast(std::string_view name);
std::string read_failed_toast(std::string_view name, const Error& error);
std::string clipboard_empty_toast();

// The title of a pasted job, as the preview and the send's toast show it.
std::string pasted_title();

// The stem of the names offered when saving: the file's name without its
// last extension ("shipment.zpl" gives "shipment").
std::string file_stem(std::string_view name);

} // namespace vexl::open_zpl
