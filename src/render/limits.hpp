// SPDX-License-Identifier: GPL-3.0-or-later
// The bounds that keep a render of untrusted ZPL small and short. Values
// beyond them are clamped or the command is skipped and listed.
#pragma once

#include <cstddef>

namespace vexl::render::limits {

// Bigger jobs are refused whole.
inline constexpr std::size_t kMaxInputBytes = 16u << 20;
// Labels after this many are listed, not drawn.
inline constexpr int kMaxLabels = 20;
// The widest printheads are 8.5 in; no media is longer than 40 in.
inline constexpr double kMaxWidthInches = 8.5;
inline constexpr double kMaxLengthInches = 40;
// One image stays under about 100 MB: a longer label is cut to fit. The
// images of one job together stay under about 200 MB: later labels are listed.
inline constexpr long kMaxLabelDots = 24'000'000;
inline constexpr long kMaxJobDots = 48'000'000;
// Positions, sizes and thicknesses in dots, as the printer accepts them.
inline constexpr int kMaxDots = 32000;
inline constexpr int kMaxFieldsPerLabel = 2000;
// The printer's own limit for one field's data.
inline constexpr std::size_t kMaxFieldDataBytes = 3072;
// One graphic, and all graphics stored with ~DG together.
inline constexpr std::size_t kMaxGraphicBytes = 4u << 20;
inline constexpr std::size_t kMaxStoredGraphicBytes = 16u << 20;
inline constexpr int kMaxStoredGraphics = 256;
// A barcode's drawing may not hold more rectangles and shapes than this.
inline constexpr std::size_t kMaxBarcodeRects = 200'000;

} // namespace vexl::render::limits
