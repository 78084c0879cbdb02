// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/display_text.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>

namespace vexl::text {
namespace {

struct Range {
  char32_t first;
  char32_t last;
};

// Characters that do not show as themselves: general categories Cc, Cf, Zl
// and Zp plus the default-ignorable code points (fillers, variation
// selectors, tags), as of Unicode 15. Sorted, not overlapping.
constexpr std::array kHidden = std::to_array<Range>({
    {0x0000, 0x001F},   {0x007F, 0x009F},   {0x00AD, 0x00AD},   {0x034F, 0x034F},
    {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
    {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x115F, 0x1160},   {0x17B4, 0x17B5},
    {0x180B, 0x180F},   {0x200B, 0x200F},   {0x2028, 0x202E},   {0x2060, 0x206F},
    {0x3164, 0x3164},   {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0},
    {0xFFF0, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x1343F},
    {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
});

bool hidden(char32_t c) {
  auto after = std::ranges::upper_bound(kHidden, c, {}, &Range::first);
  return after != kHidden.begin() && c <= std::prev(after)->last;
}

struct Decoded {
  char32_t code = 0;
  std::size_t length = 0; // 0: the first byte starts no valid sequence
};

bool continuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
Decoded decode(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80)
    return {lead, 1};
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
  char32_t code = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = lead & 0x0F;
    low = lead == 0xE0 ? 0xA0 : 0x80;
    high = lead == 0xED ? 0x9F : 0xBF;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = lead & 0x07;
    low = lead == 0xF0 ? 0x90 : 0x80;
    high = lead == 0xF4 ? 0x8F : 0xBF;
  } else {
    return {};
  }
  if (text.size() - at < length || byte(1) < low || byte(1) > high)
    return {};
  for (std::size_t i = 1; i < length; ++i) {
    if (!continuation(byte(i)))
      return {};
    code = (code << 6) | (byte(i) & 0x3F);
  }
  return {code, length};
}

// Bytes of the character that starts at `at`: a valid sequence, or one byte.
std::size_t char_length(std::string_view text, std::size_t at) {
  return std::max<std::size_t>(decode(text, at).length, 1);
}

// Bytes of the character that ends at `end`.
std::size_t char_length_before(std::string_view text, std::size_t end) {
  std::size_t start = end - 1;
  while (start > 0 && end - start < 4 && continuation(static_cast<unsigned char>(text[start])))
    --start;
  return decode(text, start).length == end - start ? end - start : 1;
}

void append_hex(std::string& out, std::uint32_t value, int min_digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  char buffer[8];
  int count = 0;
  do {
    buffer[count++] = kDigits[value & 0xF];
    value >>= 4;
  } while (value != 0 || count < min_digits);
  while (count > 0)
    out += buffer[--count];
}

bool plain_ascii(char c) {
  return c >= 0x20 && c < 0x7F;
}

} // namespace

std::string readable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    // Most text is printable ASCII: copy such runs whole.
    const auto run_end =
        std::find_if_not(text.begin() + at, text.end(), plain_ascii) - text.begin();
    out.append(text, at, run_end - at);
    at = run_end;
    if (at == text.size())
      break;
    const Decoded next = decode(text, at);
    if (next.length == 0) {
      out += "\\x";
      append_hex(out, static_cast<unsigned char>(text[at]), 2);
      at += 1;
    } else if (hidden(next.code)) {
      out += "\\u{";
      append_hex(out, next.code, 4);
      out += '}';
      at += next.length;
    } else {
      out.append(text, at, next.length);
      at += next.length;
    }
  }
  return out;
}

std::string shorten_middle(std::string_view text, std::size_t max_chars) {
  // Walk from the front until the text proves longer than the limit.
  std::size_t chars = 0, at = 0;
  while (at < text.size() && chars <= max_chars) {
    at += char_length(text, at);
    ++chars;
  }
  if (chars <= max_chars)
    return std::string(text);
  if (max_chars == 0)
    return {};

  const std::size_t kept = max_chars - 1; // one place for the ellipsis
  std::size_t head_end = 0;
  for (std::size_t i = 0; i < kept - kept / 2; ++i)
    head_end += char_length(text, head_end);
  std::size_t tail_start = text.size();
  for (std::size_t i = 0; i < kept / 2 && tail_start > head_end; ++i)
    tail_start -= char_length_before(text, tail_start);

  std::string out;
  out.reserve(head_end + 3 + (text.size() - tail_start));
  out.append(text.substr(0, head_end));
  out += "…";
  out.append(text.substr(tail_start));
  return out;
}

std::string readable_within(std::string_view text, std::size_t max_chars) {
  return shorten_middle(readable(shorten_middle(text, max_chars)), max_chars);
}

std::string breakable(std::string_view text, std::size_t run_chars) {
  constexpr std::string_view kZeroWidthSpace = "\u200b";
  std::string out;
  out.reserve(text.size() + text.size() / std::max<std::size_t>(run_chars, 1) * 3);
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size();) {
    // One character: a lead byte and its continuation bytes.
    std::size_t end = i + 1;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
      ++end;
    const bool space = text[i] == ' ' || text[i] == '\n' || text[i] == '\t';
    // A break only inside a run: never before a space or after the last character.
    if (!space && run == run_chars) {
      out.append(kZeroWidthSpace);
      run = 0;
    }
    run = space ? 0 : run + 1;
    out.append(text.substr(i, end - i));
    i = end;
  }
  return out;
}

} // namespace vexl::text
