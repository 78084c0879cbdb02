// SPDX-License-Identifier: GPL-3.0-or-later
#include "render/params.hpp"

#include <algorithm>
#include <charconv>

namespace vexl::render {

Params::Params(std::string_view raw, char delimiter, std::size_t max_fields) {
  if (raw.empty() || max_fields == 0)
    return;
  std::size_t start = 0;
  while (fields_.size() + 1 < max_fields) {
    const std::size_t end = raw.find(delimiter, start);
    if (end == std::string_view::npos)
      break;
    fields_.push_back(raw.substr(start, end - start));
    start = end + 1;
  }
  fields_.push_back(raw.substr(start));
}

std::string_view Params::text(std::size_t i) const {
  std::string_view field = raw(i);
  while (!field.empty() && (field.front() == ' ' || field.front() == '\t'))
    field.remove_prefix(1);
  while (!field.empty() && (field.back() == ' ' || field.back() == '\t'))
    field.remove_suffix(1);
  return field;
}

int Params::integer(std::size_t i, int fallback, int lo, int hi) const {
  std::string_view field = text(i);
  if (!field.empty() && field.front() == '+')
    field.remove_prefix(1);
  long long value = 0;
  const auto [ptr, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  if (ec == std::errc::result_out_of_range)
    return field.front() == '-' ? lo : hi;
  if (ec != std::errc())
    return fallback;
  return static_cast<int>(std::clamp<long long>(value, lo, hi));
}

double Params::number(std::size_t i, double fallback, double lo, double hi) const {
  // strtod would follow the locale's decimal mark; ZPL always uses a point.
  const std::string_view field = text(i);
  std::size_t digits = 0;
  bool point = false;
  std::size_t at = (!field.empty() && (field[0] == '-' || field[0] == '+')) ? 1 : 0;
  double whole = 0, scale = 1;
  for (; at < field.size(); ++at) {
    const char c = field[at];
    if (c == '.' && !point) {
      point = true;
    } else if (c >= '0' && c <= '9' && digits < 18) {
      ++digits;
      if (point)
        scale /= 10;
      whole = whole * 10 + (c - '0');
    } else {
      break;
    }
  }
  if (digits == 0)
    return fallback;
  double value = whole * (point ? scale : 1);
  if (field[0] == '-')
    value = -value;
  return std::clamp(value, lo, hi);
}

char Params::letter(std::size_t i, char fallback, std::string_view allowed) const {
  const std::string_view field = text(i);
  if (field.empty())
    return fallback;
  char c = field.front();
  if (c >= 'a' && c <= 'z')
    c = static_cast<char>(c - 'a' + 'A');
  return allowed.find(c) != std::string_view::npos ? c : fallback;
}

bool Params::yes_no(std::size_t i, bool fallback) const {
  const char c = letter(i, '?', "YN");
  return c == '?' ? fallback : c == 'Y';
}

} // namespace vexl::render
