// SPDX-License-Identifier: GPL-3.0-or-later
// A command's parameters, read the way a printer reads them: a missing or
// unreadable value takes its default, a number is clamped to its range.
#pragma once

#include <cstddef>
#include <limits>
#include <string_view>
#include <vector>

namespace vexl::render {

class Params {
public:
  // Splits at `delimiter`; the last of `max_fields` fields keeps the rest,
  // delimiters included (graphic data holds commas of its own).
  Params(std::string_view raw, char delimiter,
         std::size_t max_fields = std::numeric_limits<std::size_t>::max());

  std::size_t size() const { return fields_.size(); }
  // The field as sent, or "" when absent.
  std::string_view raw(std::size_t i) const { return i < fields_.size() ? fields_[i] : ""; }
  // The field without surrounding spaces.
  std::string_view text(std::size_t i) const;
  bool present(std::size_t i) const { return !text(i).empty(); }

  // A leading decimal number (sign allowed), clamped to [lo, hi]; `fallback`
  // when the field is absent or does not start with a number.
  int integer(std::size_t i, int fallback, int lo, int hi) const;
  double number(std::size_t i, double fallback, double lo, double hi) const;
  // The field's first character upper-cased when it is one of `allowed`,
  // else `fallback`.
  char letter(std::size_t i, char fallback, std::string_view allowed) const;
  // Y or N as a boolean; `fallback` for anything else.
  bool yes_no(std::size_t i, bool fallback) const;

private:
  std::vector<std::string_view> fields_;
};

} // namespace vexl::render
