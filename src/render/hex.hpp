// SPDX-License-Identifier: GPL-3.0-or-later
// Hexadecimal digits as ZPL writes them (^FH escapes, ^GF data).
#pragma once

namespace vexl::render {

// The value of a hexadecimal digit in either case, or -1 for any other byte.
inline int hex_value(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  return -1;
}

} // namespace vexl::render
