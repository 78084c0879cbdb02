// SPDX-License-Identifier: GPL-3.0-or-later
// Our own Code 128 encoder: the subset choices follow the printer's rules
// for ^BC, so a preview shows the bars the printer would print.
#pragma once

#include "base/error.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace vexl::render {

// Symbol character values with a meaning of their own.
namespace code128 {
inline constexpr int kFnc3 = 96, kFnc2 = 97, kShift = 98, kCodeC = 99;
inline constexpr int kCodeB = 100, kFnc4B = 100, kCodeA = 101, kFnc4A = 101, kFnc1 = 102;
inline constexpr int kStartA = 103, kStartB = 104, kStartC = 105, kStop = 106;
} // namespace code128

// The longest field data a Code 128 field may carry: a symbol wider than
// any label long before this.
inline constexpr std::size_t kCode128MaxData = 256;

struct Code128Symbol {
  std::vector<int> values; // start character, data characters, check character (no stop)
  std::string text;        // the interpretation line
};

// Encodes ^BC field data in mode 'N' (subsets and functions as the data's
// invocation codes ask), 'A' (automatic subsets), 'U' (UCC case: 19 digits
// and a mod 10 check digit) or 'D' (UCC/EAN application identifiers).
// `ucc_check_digit` appends a mod 10 check digit to the data (^BC's e flag).
// Fails when nothing encodable is left or the data is too long.
Result<Code128Symbol> encode_code128(std::string_view data, char mode, bool ucc_check_digit);

// The module pattern of a symbol, stop character included: one entry per
// module, true for a bar.
std::vector<bool> code128_modules(const std::vector<int>& values);

// The GS1 mod 10 check digit of a run of digits (weights 3, 1, … from the right).
char mod10_check_digit(std::string_view digits);

} // namespace vexl::render
