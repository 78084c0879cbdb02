// SPDX-License-Identifier: GPL-3.0-or-later
// Field data from bytes to text: ^FH hexadecimal escapes and the character
// sets that ^CI selects.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vexl::render {

enum class Charset {
  Cp850,  // ^CI0 and ^CI13: ASCII, the upper half as code page 850
  Cp1252, // ^CI27
  Utf8,   // ^CI28
};

// The character set a ^CI number selects, or nothing for one we cannot show
// (the national variants that swap ASCII characters, the UTF-16 forms).
std::optional<Charset> charset_for(int ci_number);

// Replaces each `indicator` followed by two hexadecimal digits with that
// byte. An indicator without two digits after it stays as it is.
std::string decode_hex_escapes(std::string_view data, char indicator);

// The bytes as UTF-8 text; a byte or sequence the set does not define
// becomes U+FFFD.
std::string to_utf8(std::string_view bytes, Charset charset);

} // namespace vexl::render
