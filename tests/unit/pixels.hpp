// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a rendered label's pixels in tests.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <cstring>

namespace vexl::test {

// Whether the pixel at (x, y) of an ARGB32 or RGB24 image is dark.
inline bool dark(cairo_surface_t* image, int x, int y) {
  const unsigned char* row =
      cairo_image_surface_get_data(image) + y * cairo_image_surface_get_stride(image);
  std::uint32_t pixel;
  std::memcpy(&pixel, row + 4 * x, 4);
  return (pixel & 0xFF) < 128;
}

} // namespace vexl::test
