// SPDX-License-Identifier: GPL-3.0-or-later
// Small string helpers that do not depend on the locale.
#pragma once

#include <string>
#include <string_view>

namespace vexl {

// A copy with A–Z lowered; every other byte, UTF-8 included, stays as it is.
inline std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return out;
}

} // namespace vexl
