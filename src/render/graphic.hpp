// SPDX-License-Identifier: GPL-3.0-or-later
// Graphic payloads of ^GF and ~DG as bitmaps: ASCII hexadecimal with the
// printer's run-length compression, Base64 (:B64:) and zlib with Base64
// (:Z64:) with their CRC, and raw binary.
#pragma once

#include "base/error.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vexl::render {

// Rows of bits, the leftmost dot in the most significant bit, 1 for black.
struct Bitmap {
  int row_bytes = 0;
  int rows = 0;
  std::vector<std::uint8_t> bits;

  int width() const { return row_bytes * 8; }
  bool dot(int x, int y) const {
    return (bits[static_cast<std::size_t>(y) * row_bytes + x / 8] >> (7 - x % 8)) & 1;
  }
};

// CRC-16/CCITT (polynomial 0x1021, start 0) as :Z64: and :B64: carry it,
// computed over the Base64 text.
std::uint16_t crc16_ccitt(std::string_view data);

// `total_bytes` of graphic in rows of `row_bytes`, from the text form of the
// data. Missing data leaves white dots; extra data is ignored.
Result<Bitmap> decode_text_graphic(std::string_view data, std::size_t total_bytes, int row_bytes);

// The same from raw bytes (^GFB).
Result<Bitmap> decode_binary_graphic(std::string_view data, std::size_t total_bytes, int row_bytes);

} // namespace vexl::render
