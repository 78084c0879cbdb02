// SPDX-License-Identifier: GPL-3.0-or-later
// The printer's fonts as we draw them: font 0, its scalable font, with a
// condensed bold sans; the bitmap fonts A to H with a monospaced face
// stretched to their cell sizes.
#pragma once

#include <optional>

namespace vexl::render {

// Font families tried in order. Roboto Condensed Bold is the closest in
// width to the printer's font 0 among Debian's free condensed sans faces
// (see the README); the others stand in where it is missing.
inline constexpr const char* kScalableFamilies =
    "Roboto Condensed,Nimbus Sans Narrow,Liberation Sans Narrow,DejaVu Sans";
inline constexpr const char* kBitmapFamilies = "DejaVu Sans Mono,Liberation Mono,monospace";

// A bitmap font's character cell at magnification 1, in dots.
struct BitmapCell {
  int height;
  int width;
  int gap; // between characters
};
std::optional<BitmapCell> bitmap_cell(char font);

// A font as a field asks for it: its name ('0', 'A' to 'H') and the
// height and width of ^A or ^CF (0 when not given).
struct FontRequest {
  char name = 'A';
  int height = 0;
  int width = 0;
};

// What is drawn: the cell height and, for font 0, the width the height is
// stretched to; for a bitmap font the advance from one character to the next.
struct FontMetrics {
  bool scalable = false;
  int cell_height = 0;
  int width = 0;   // font 0: the requested width (the height for an unstretched face)
  int advance = 0; // bitmap fonts
};

// Sizes after the printer's rules: font 0 takes the missing one of height
// and width from the other; bitmap fonts scale in whole steps from 1 to 10.
// Nothing for a font we do not have.
std::optional<FontMetrics> resolve_font(const FontRequest& request);

bool is_known_font(char font);

} // namespace vexl::render
