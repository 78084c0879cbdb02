// SPDX-License-Identifier: GPL-3.0-or-later
#include "preview/logic.hpp"

#include "base/i18n.hpp"
#include <fmt/format.h>
#include <glib.h>
#include <glib/gi18n.h>

#include <algorithm>
#include <iterator>

namespace vexl::preview {

std::string not_shown_line(const std::vector<std::string>& not_shown) {
  if (not_shown.empty())
    return _("Every command is shown.");
  std::string list;
  for (std::size_t i = 0; i < not_shown.size(); ++i) {
    if (i > 0)
      list += ", ";
    list += not_shown[i];
  }
  // TRANSLATORS: {} lists the label's commands that the preview could not
  // draw ("^BY, ^MU").
  return i18n::tr("Not shown: {}", list);
}

std::string position_line(std::size_t index, std::size_t count) {
  if (count < 2)
    return {};
  // TRANSLATORS: which label of a job of several the preview shows.
  return i18n::tr("Label {0} of {1}", index + 1, count);
}

std::string size_line(int width_dots, int height_dots, int dpi) {
  const double inches_wide = static_cast<double>(width_dots) / dpi;
  const double inches_long = static_cast<double>(height_dots) / dpi;
  // TRANSLATORS: a label's size: {0} × {1} in inches, {2} × {3} in dots, {4}
  // the resolution.
  return i18n::tr("{0:.2f} \u00d7 {1:.2f} in \u00b7 {2} \u00d7 {3} dots at {4} dpi", inches_wide,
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

CutFields cut_fields(const std::vector<render::FieldBox>& fields, const PrinterMedia& media) {
  CutFields cut;
  for (const auto& field : fields) {
    const bool wide = media.print_width && field.right > *media.print_width;
    const bool long_ = media.label_length && field.bottom > *media.label_length;
    cut.past_width += wide;
    cut.past_length += long_;
    cut.fields += wide || long_;
  }
  return cut;
}

std::string cut_line(const CutFields& cut, const PrinterMedia& media, int dpi) {
  if (cut.fields == 0 || dpi <= 0)
    return {};
  const auto inches = [dpi](int dots) { return fmt::format("{:.2f}", double(dots) / dpi); };
  const auto n = static_cast<unsigned long>(cut.fields);
  if (cut.past_width > 0 && cut.past_length > 0)
    // TRANSLATORS: {0} is a number of fields, {1} and {2} lengths in inches ("4.00").
    return i18n::ntr("{0} field falls outside this printer's {1} in print width and {2} in label "
                     "length",
                     "{0} fields fall outside this printer's {1} in print width and {2} in label "
                     "length",
                     n, n, inches(*media.print_width), inches(*media.label_length));
  if (cut.past_width > 0)
    // TRANSLATORS: {0} is a number of fields, {1} a length in inches ("4.00").
    return i18n::ntr("{0} field falls outside this printer's {1} in print width",
                     "{0} fields fall outside this printer's {1} in print width", n, n,
                     inches(*media.print_width));
  // TRANSLATORS: {0} is a number of fields, {1} a length in inches ("6.00").
  return i18n::ntr("{0} field falls outside this printer's {1} in label length",
                   "{0} fields fall outside this printer's {1} in label length", n, n,
                   inches(*media.label_length));
}

std::vector<Area> outside_areas(int image_width, int image_height, const PrinterMedia& media) {
  std::vector<Area> areas;
  const int width = std::clamp(media.print_width.value_or(image_width), 0, image_width);
  const int length = std::clamp(media.label_length.value_or(image_height), 0, image_height);
  if (width < image_width)
    areas.push_back({width, 0, image_width - width, image_height});
  if (length < image_height)
    areas.push_back({0, length, width, image_height - length});
  return areas;
}

bool editable_as_text(std::string_view zpl) {
  // The editor's buffer holds text, and a NUL would end it early.
  return g_utf8_validate(zpl.data(), static_cast<gssize>(zpl.size()), nullptr) &&
         zpl.find('\0') == std::string_view::npos;
}

namespace {

char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

} // namespace

std::optional<int> first_not_shown_line(std::string_view zpl,
                                        const std::vector<std::string>& not_shown) {
  if (not_shown.empty())
    return std::nullopt;
  // "^MD ×1": the prefix and the two characters of the name.
  const std::string_view entry = not_shown.front();
  if (entry.size() < 3 || (entry[0] != '^' && entry[0] != '~'))
    return std::nullopt;
  const char prefix = entry[0];
  const char first = upper(entry[1]), second = upper(entry[2]);
  int line = 1;
  for (std::size_t i = 0; i < zpl.size(); ++i) {
    if (zpl[i] == '\n')
      ++line;
    // A line break may sit inside a command's name; the printer skips it.
    std::size_t at = i + 1;
    const auto next = [&]() -> char {
      while (at < zpl.size() && (zpl[at] == '\n' || zpl[at] == '\r'))
        ++at;
      return at < zpl.size() ? upper(zpl[at++]) : '\0';
    };
    if (zpl[i] == prefix && next() == first && next() == second)
      return line;
  }
  return std::nullopt;
}

} // namespace vexl::preview
