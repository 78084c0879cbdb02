// SPDX-License-Identifier: GPL-3.0-or-later
// The texts and choices of the preview window, decided without a display.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vexl::preview {

inline constexpr const char* kCaption = "Approximate preview";

// "Not shown: ^MD ×1, ^JU ×1", or that everything was drawn.
std::string not_shown_line(const std::vector<std::string>& not_shown);

// "Label 2 of 3"; empty for a job of one label.
std::string position_line(std::size_t index, std::size_t count);

// "4.00 × 6.00 in · 812 × 1218 dots at 203 dpi"
std::string size_line(int width_dots, int height_dots, int dpi);

// The file name offered when saving: the stem, the label's number when the
// job has several, ".png". A run of characters a file name should not
// hold (separators, spaces, anything not ASCII) becomes one "-".
std::string png_file_name(std::string_view stem, std::size_t index, std::size_t count);

// The resolutions the window offers, and the position of one of them.
inline constexpr int kResolutions[] = {203, 300, 600};
std::size_t resolution_position(int dpi);

// Shown when the logged job is not whole.
inline constexpr const char* kTruncatedNote =
    "The log kept only the first 16 KB of this job: the preview shows what it holds, and the "
    "rest of the label is missing.";
inline constexpr const char* kEmptyJob = "This job holds no label (^XA … ^XZ) to draw.";

} // namespace vexl::preview
