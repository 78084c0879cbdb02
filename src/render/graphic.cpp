// SPDX-License-Identifier: GPL-3.0-or-later
#include "render/graphic.hpp"

#include "render/hex.hpp"
#include "render/limits.hpp"

#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

namespace vexl::render {

namespace {

Result<Bitmap> blank_bitmap(std::size_t total_bytes, int row_bytes) {
  if (total_bytes == 0 || row_bytes <= 0)
    return fail("graphic without a size");
  if (total_bytes > limits::kMaxGraphicBytes)
    return fail(fmt::format("graphic of {} bytes is larger than {} bytes", total_bytes,
                            limits::kMaxGraphicBytes));
  if (row_bytes > limits::kMaxDots / 8)
    return fail(fmt::format("graphic rows of {} bytes are wider than the label", row_bytes));
  Bitmap bitmap;
  bitmap.row_bytes = row_bytes;
  bitmap.rows = static_cast<int>((total_bytes + row_bytes - 1) / row_bytes);
  bitmap.bits.assign(static_cast<std::size_t>(bitmap.rows) * row_bytes, 0);
  return bitmap;
}

// G to Y repeat the next digit 1 to 19 times, g to z 20 to 400 times; several
// of them add up.
int repeat_count(char c) {
  if (c >= 'G' && c <= 'Y')
    return c - 'G' + 1;
  if (c >= 'g' && c <= 'z')
    return (c - 'g' + 1) * 20;
  return 0;
}

// Writes nibbles row after row into a bitmap.
class NibbleWriter {
public:
  explicit NibbleWriter(Bitmap& bitmap) : bitmap_(bitmap), per_row_(bitmap.row_bytes * 2) {}

  bool full() const { return row_ >= bitmap_.rows; }

  void put(int value) {
    std::uint8_t& byte = bitmap_.bits[index(row_, column_ / 2)];
    byte |= column_ % 2 == 0 ? value << 4 : value;
    if (++column_ == per_row_) {
      column_ = 0;
      ++row_;
    }
  }

  // ',' and '!': the rest of the row white or black.
  void finish_row(int value) {
    if (value == 0) {
      column_ = 0;
      ++row_;
      return;
    }
    for (int left = per_row_ - column_; left > 0; --left)
      put(value);
  }

  // ':': the rest of the row as the row above (white for the first row).
  void repeat_row_above() {
    if (row_ == 0) {
      finish_row(0);
      return;
    }
    const int row = row_;
    for (int column = column_; column < per_row_; ++column) {
      const std::uint8_t byte = bitmap_.bits[index(row - 1, column / 2)];
      put(column % 2 == 0 ? byte >> 4 : byte & 0x0F);
    }
  }

private:
  std::size_t index(int row, int byte) const {
    return static_cast<std::size_t>(row) * bitmap_.row_bytes + byte;
  }

  Bitmap& bitmap_;
  int per_row_;
  int row_ = 0;
  int column_ = 0;
};

void decode_hex(std::string_view data, Bitmap& bitmap) {
  NibbleWriter out(bitmap);
  const long most = static_cast<long>(bitmap.bits.size()) * 2;
  long repeat = 0;
  for (char c : data) {
    if (out.full())
      return;
    if (const int value = hex_value(c); value >= 0) {
      for (long n = std::max(repeat, 1L); n > 0 && !out.full(); --n)
        out.put(value);
      repeat = 0;
    } else if (const int count = repeat_count(c); count > 0) {
      repeat = std::min(repeat + count, most);
    } else if (c == ',' || c == '!' || c == ':') {
      repeat = 0;
      if (c == ':')
        out.repeat_row_above();
      else
        out.finish_row(c == '!' ? 0x0F : 0);
    }
  }
}

Result<std::string> decode_base64(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t group = 0;
  int bits = 0;
  for (char c : text) {
    int value;
    if (c >= 'A' && c <= 'Z')
      value = c - 'A';
    else if (c >= 'a' && c <= 'z')
      value = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      value = c - '0' + 52;
    else if (c == '+')
      value = 62;
    else if (c == '/')
      value = 63;
    else if (c == '=')
      break;
    else if (c == ' ' || c == '\t')
      continue;
    else
      return fail("graphic data is not valid Base64");
    group = (group << 6) | static_cast<std::uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((group >> bits) & 0xFF);
    }
  }
  return out;
}

// Inflates at most `limit` bytes: a small payload may not expand without end.
Result<std::string> inflate_bounded(std::string_view compressed, std::size_t limit) {
  std::string out(limit, '\0');
  z_stream stream;
  std::memset(&stream, 0, sizeof stream);
  if (inflateInit(&stream) != Z_OK)
    return fail("zlib could not start");
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream.avail_in = static_cast<uInt>(compressed.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = inflate(&stream, Z_FINISH);
  const std::size_t produced = out.size() - stream.avail_out;
  inflateEnd(&stream);
  // A full buffer ends the graphic even when the stream goes on.
  if (status != Z_STREAM_END && status != Z_BUF_ERROR && status != Z_OK)
    return fail("graphic data is not valid zlib data");
  if (status == Z_BUF_ERROR && produced < out.size())
    return fail("graphic data ends early");
  out.resize(produced);
  return out;
}

bool starts_with_tag(std::string_view data, std::string_view tag) {
  if (data.size() < tag.size())
    return false;
  for (std::size_t i = 0; i < tag.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(data[i])) != tag[i])
      return false;
  return true;
}

// ":Z64:" or ":B64:", the Base64 text, ':' and four hexadecimal digits.
Result<std::string> decode_base64_payload(std::string_view data, std::size_t limit) {
  const bool compressed = starts_with_tag(data, ":Z64:");
  std::string_view body = data.substr(5);
  const std::size_t colon = body.rfind(':');
  if (colon == std::string_view::npos)
    return fail("graphic data has no CRC");
  const std::string_view encoded = body.substr(0, colon);
  const std::string_view crc_text = body.substr(colon + 1);
  unsigned expected = 0;
  int digits = 0;
  for (char c : crc_text) {
    if (c == ' ' || c == '\t')
      continue;
    const int value = hex_value(c);
    if (value < 0 || ++digits > 4)
      return fail("graphic data has no CRC");
    expected = expected * 16 + static_cast<unsigned>(value);
  }
  if (digits != 4)
    return fail("graphic data has no CRC");
  if (crc16_ccitt(encoded) != expected)
    return fail("graphic data fails its CRC check");
  auto raw = decode_base64(encoded);
  if (!raw || !compressed)
    return raw;
  return inflate_bounded(*raw, limit);
}

} // namespace

std::uint16_t crc16_ccitt(std::string_view data) {
  std::uint16_t crc = 0;
  for (unsigned char byte : data) {
    crc ^= static_cast<std::uint16_t>(byte << 8);
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 0x8000) ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021)
                           : static_cast<std::uint16_t>(crc << 1);
  }
  return crc;
}

Result<Bitmap> decode_text_graphic(std::string_view data, std::size_t total_bytes, int row_bytes) {
  auto bitmap = blank_bitmap(total_bytes, row_bytes);
  if (!bitmap)
    return bitmap;
  if (starts_with_tag(data, ":Z64:") || starts_with_tag(data, ":B64:")) {
    auto bytes = decode_base64_payload(data, total_bytes);
    if (!bytes)
      return fail(std::move(bytes.error()));
    std::copy_n(bytes->begin(), std::min(bytes->size(), total_bytes), bitmap->bits.begin());
    return bitmap;
  }
  decode_hex(data, *bitmap);
  return bitmap;
}

Result<Bitmap> decode_binary_graphic(std::string_view data, std::size_t total_bytes,
                                     int row_bytes) {
  auto bitmap = blank_bitmap(total_bytes, row_bytes);
  if (bitmap)
    std::copy_n(data.begin(), std::min(data.size(), total_bytes), bitmap->bits.begin());
  return bitmap;
}

} // namespace vexl::render
