// SPDX-License-Identifier: GPL-3.0-or-later
// The texts and choices of the preview window, decided without a display.
#pragma once

#include <glib/gi18n.h>

#include "render/render.hpp"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexl::preview {

inline constexpr const char* kCaption = N_("Approximate preview");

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
    N_("The log kept only the first 16 KB of this job: the preview shows what it holds, and the "
       "rest of the label is missing.");
inline constexpr const char* kEmptyJob = N_("This job holds no label (^XA … ^XZ) to draw.");

// --- What the printer will cut

// The printer's print width and label length in dots, as far as they are
// known; either may be unknown.
struct PrinterMedia {
  std::optional<int> print_width;
  std::optional<int> label_length;
  bool known() const { return print_width || label_length; }
  bool operator==(const PrinterMedia&) const = default;
};

// How many of a label's fields reach past the printer's print width, its
// label length, and either (a field past both counts once in `fields`).
struct CutFields {
  std::size_t past_width = 0;
  std::size_t past_length = 0;
  std::size_t fields = 0;
  bool operator==(const CutFields&) const = default;
};
CutFields cut_fields(const std::vector<render::FieldBox>& fields, const PrinterMedia& media);

// "2 fields fall outside this printer's 4.00 in print width"; empty when
// every field fits.
std::string cut_line(const CutFields& cut, const PrinterMedia& media, int dpi);

// Rectangles of the image, in dots, that the printer will not print: right
// of the print width, below the label length. They never overlap.
struct Area {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Area&) const = default;
};
std::vector<Area> outside_areas(int image_width, int image_height, const PrinterMedia& media);

// --- Editing a job

// A job is edited as text only when its bytes are UTF-8: anything else
// would not survive the round trip through the editor.
bool editable_as_text(std::string_view zpl);

// The line (from 1) of the first command in `not_shown` ("^MD ×1"), where
// the job names it first; nothing when it is not found (a job that changed
// its command prefix).
std::optional<int> first_not_shown_line(std::string_view zpl,
                                        const std::vector<std::string>& not_shown);

// How long the editor waits after a keystroke before it redraws: typing
// on does not start a render per key, and the redraw starts well within a
// tenth of a second of the last one.
inline constexpr std::chrono::milliseconds kRedrawDelay{60};

} // namespace vexl::preview
