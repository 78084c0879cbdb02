// SPDX-License-Identifier: GPL-3.0-or-later
#include "render/text_codec.hpp"

#include "render/hex.hpp"

#include "base/gobj.hpp"

#include <glib.h>

#include <array>

namespace vexl::render {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

using ByteTable = std::array<std::string, 256>;

// What each byte of a single-byte set is in UTF-8, from the system's iconv.
ByteTable build_table(const char* iconv_name) {
  ByteTable table;
  for (int byte = 0; byte < 256; ++byte) {
    const char in = static_cast<char>(byte);
    gsize written = 0;
    GCharPtr out(g_convert(&in, 1, "UTF-8", iconv_name, nullptr, &written, nullptr));
    table[byte] = out ? std::string(out.get(), written) : std::string(kReplacement);
  }
  return table;
}

const ByteTable& table_for(Charset charset) {
  static const ByteTable cp850 = build_table("CP850");
  static const ByteTable cp1252 = build_table("CP1252");
  return charset == Charset::Cp850 ? cp850 : cp1252;
}

} // namespace

std::optional<Charset> charset_for(int ci_number) {
  switch (ci_number) {
  case 0:
  case 13:
    return Charset::Cp850;
  case 27:
    return Charset::Cp1252;
  case 28:
    return Charset::Utf8;
  default:
    return std::nullopt;
  }
}

std::string decode_hex_escapes(std::string_view data, char indicator) {
  std::string out;
  out.reserve(data.size());
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (data[i] == indicator && i + 2 < data.size()) {
      const int high = hex_value(data[i + 1]), low = hex_value(data[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += data[i];
  }
  return out;
}

std::string to_utf8(std::string_view bytes, Charset charset) {
  if (charset == Charset::Utf8)
    return take_string(g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size())));
  const ByteTable& table = table_for(charset);
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char byte : bytes) {
    if (byte < 0x80)
      out += static_cast<char>(byte);
    else
      out += table[byte];
  }
  return out;
}

} // namespace vexl::render
