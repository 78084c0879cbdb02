// SPDX-License-Identifier: GPL-3.0-or-later
#include "preview/logic.hpp"

#include <fmt/format.h>

#include <iterator>

namespace vexl::preview {

std::string not_shown_line(const std::vector<std::string>& not_shown) {
  if (not_shown.empty())
    return "Every command is shown.";
  std::string line = "Not shown: ";
  for (std::size_t i = 0; i < not_shown.size(); ++i) {
    if (i > 0)
      line += ", ";
    line += not_shown[i];
  }
  return line;
}

std::string position_line(std::size_t index, std::size_t count) {
  if (count < 2)
    return {};
  return fmt::format("Label {} of {}", index + 1, count);
}

std::string size_line(int width_dots, int height_dots, int dpi) {
  const double inches_wide = static_cast<double>(width_dots) / dpi;
  const double inches_long = static_cast<double>(height_dots) / dpi;
  return fmt::format("{:.2f} \u00d7 {:.2f} in \u00b7 {} \u00d7 {} dots at {} dpi", inches_wide,
                     inches_long, width_dots, height_dots, dpi);
}

std::string png_file_name(std::string_view stem, std::size_t index, std::size_t count) {
  std::string name;
  bool replacing = false; // a run of other characters becomes one "-"
  for (const char c : stem) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_' || c == '.';
    if (plain)
      name += c;
    else if (!replacing)
      name += '-';
    replacing = !plain;
  }
  while (!name.empty() && name.front() == '.')
    name.erase(name.begin()); // no hidden file
  if (name.empty())
    name = "label";
  if (count > 1)
    name += fmt::format("-{}", index + 1);
  return name + ".png";
}

std::size_t resolution_position(int dpi) {
  for (std::size_t i = 0; i < std::size(kResolutions); ++i)
    if (kResolutions[i] == dpi)
      return i;
  return 0;
}

} // namespace vexl::preview
