// SPDX-License-Identifier: GPL-3.0-or-later
#include "render/fonts.hpp"

#include "render/limits.hpp"

#include <algorithm>
#include <cmath>

namespace vexl::render {

namespace {

// The printer's default size for font 0 when a field gives none.
constexpr int kScalableDefaultHeight = 15;
constexpr int kScalableDefaultWidth = 12;
constexpr int kMinScalableDots = 10;
constexpr int kMaxMagnification = 10;

int magnification(int requested, int base) {
  const long steps = std::lround(static_cast<double>(requested) / base);
  return static_cast<int>(std::clamp<long>(steps, 1, kMaxMagnification));
}

FontMetrics scalable(int height, int width) {
  if (height <= 0 && width <= 0) {
    height = kScalableDefaultHeight;
    width = kScalableDefaultWidth;
  } else if (height <= 0) {
    height = width;
  } else if (width <= 0) {
    width = height;
  }
  FontMetrics metrics;
  metrics.scalable = true;
  metrics.cell_height = std::clamp(height, kMinScalableDots, limits::kMaxDots);
  metrics.width = std::clamp(width, kMinScalableDots, limits::kMaxDots);
  return metrics;
}

} // namespace

std::optional<BitmapCell> bitmap_cell(char font) {
  switch (font) {
  case 'A':
    return BitmapCell{9, 5, 1};
  case 'B':
    return BitmapCell{11, 7, 2};
  case 'C':
  case 'D':
    return BitmapCell{18, 10, 2};
  case 'E':
    return BitmapCell{28, 15, 5};
  case 'F':
    return BitmapCell{26, 13, 3};
  case 'G':
    return BitmapCell{60, 40, 8};
  case 'H':
    return BitmapCell{21, 13, 6};
  default:
    return std::nullopt;
  }
}

bool is_known_font(char font) {
  return font == '0' || bitmap_cell(font).has_value();
}

std::optional<FontMetrics> resolve_font(const FontRequest& request) {
  if (request.name == '0')
    return scalable(request.height, request.width);
  const auto cell = bitmap_cell(request.name);
  if (!cell)
    return std::nullopt;
  int tall = request.height > 0 ? magnification(request.height, cell->height) : 0;
  int wide = request.width > 0 ? magnification(request.width, cell->width) : 0;
  if (tall == 0)
    tall = wide > 0 ? wide : 1;
  if (wide == 0)
    wide = tall;
  FontMetrics metrics;
  metrics.cell_height = cell->height * tall;
  metrics.advance = (cell->width + cell->gap) * wide;
  metrics.width = cell->width * wide;
  return metrics;
}

} // namespace vexl::render
