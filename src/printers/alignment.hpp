// SPDX-License-Identifier: GPL-3.0-or-later
// The alignment label of the offset dialog: rulers in millimetres and dots
// along the top and left edges, a grid every 10 mm and what the label was
// made for (printer, resolution, media, current offset). Printed without an
// offset of its own, it shows where the printer's offset puts dot 0: marks
// cut off at an edge read how far the print has moved towards it, a white
// gap before the first mark how far it has moved away. No widgets here.
#pragma once

#include "dbus/agent.hpp"
#include "dims/dims.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vexl::printers {

// The media the label is drawn for, in dots.
struct AlignmentMedia {
  std::uint32_t dpi = 203;
  double dots_per_mm = 203 / 25.4;
  int print_width = 0;
  int label_length = 0;
};

// Taken from the printer's record: its resolution (203 dpi when it gave
// none), its print width (else its printhead, else 4 in) and its label
// length (else 2 in), the length cut to 6 in: a ruler longer than that
// tells nothing more and costs labels. No record: 203 dpi and 4 × 2 in.
AlignmentMedia alignment_media(const dims::PrinterDims* record);

struct AlignmentRequest {
  AlignmentMedia media;
  std::string_view name; // the printer's, as the agent gave it
  // The offset the agent applies, as read when the dialog opened; none when
  // it could not be read.
  std::optional<dbus::PrintOffset> offset;
};

// Tick lengths and text sizes of the rulers, in millimetres; the tests
// measure the drawn label against them.
inline constexpr double kTickMm = 1.5;       // every millimetre
inline constexpr double kTickFiveMm = 2.5;   // every 5 mm
inline constexpr double kTickTenMm = 4.0;    // every 10 mm, numbered
inline constexpr double kDotRulerMm = 6.5;   // where the dot ruler's ticks start
inline constexpr double kRulerBandMm = 15.0; // the rulers' band along each edge

// Dots between two ticks of the dot ruler: 10, or 20 at 600 dpi so that
// ticks stay apart; every fifth is longer and every tenth numbered.
int dot_ruler_step(std::uint32_t dpi);

// The width of a tick in dots: about 0.2 mm, at least one dot.
int tick_width(double dots_per_mm);

// The label's ZPL: one label, UTF-8 (^CI28), its size from `media`.
std::string alignment_zpl(const AlignmentRequest& request);

// A text from outside as it goes into an ^FH field of a field block:
// readable (control and bidirectional characters as visible escapes), at
// most `max_chars` characters, `^`, `~` and `_` as hexadecimal escapes so
// that no command can start inside it, backslashes doubled so that it
// cannot break the block's lines.
std::string zpl_field_text(std::string_view text, std::size_t max_chars);

// How many characters of the printer's name the label shows.
inline constexpr std::size_t kAlignmentNameChars = 60;

} // namespace vexl::printers
