// SPDX-License-Identifier: GPL-3.0-or-later
#include "printers/offset.hpp"

#include "base/i18n.hpp"
#include "base/logging.hpp"

#include <fmt/format.h>
#include <glib/gi18n.h>

#include <algorithm>

namespace vexl::printers {

std::string offset_heading(std::string_view name) {
  // TRANSLATORS: a dialog's heading; {} is the printer's name.
  return i18n::tr("Print offset \u00b7 {}", name);
}

std::int32_t clamp_offset(std::int64_t dots) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(dots, kOffsetMin, kOffsetMax));
}

dbus::PrintOffset initial_offset(const Result<dbus::PrintOffset>& reported) {
  if (!reported)
    return {};
  return {clamp_offset(reported->horizontal), clamp_offset(reported->vertical)};
}

std::string offset_outside_note(const Result<dbus::PrintOffset>& reported) {
  if (!reported)
    return "";
  // Marked here, translated when filled in.
  const char* const sentences[] = {
      // TRANSLATORS: {0} is the offset the printer reports, {1} and {2} the
      // limits of the field, all in dots with their sign ("+2147483647").
      N_("The printer reports a horizontal offset of {0:+} dots, outside what can be set here "
         "({1:+} to {2:+})."),
      // TRANSLATORS: as the horizontal offset's sentence.
      N_("The printer reports a vertical offset of {0:+} dots, outside what can be set here "
         "({1:+} to {2:+})."),
  };
  const std::int32_t reported_dots[] = {reported->horizontal, reported->vertical};
  std::string note;
  for (std::size_t axis = 0; axis < 2; ++axis)
    if (reported_dots[axis] != clamp_offset(reported_dots[axis]))
      note += vexl::i18n::tr(sentences[axis], reported_dots[axis], kOffsetMin, kOffsetMax) + " ";
  return note.empty() ? note : note + save_after_a_change();
}

std::string save_after_a_change() {
  return _("Save is available once you change a value.");
}

std::string offset_hint(std::int32_t dots, std::uint32_t dpi) {
  const float millimetres = static_cast<float>(dots) * 25.4f / static_cast<float>(dpi);
  return fmt::format("\u2248 {:+.2f} mm", millimetres);
}

std::optional<dbus::PrintOffset> offset_to_save(std::string_view response, std::int64_t x,
                                                std::int64_t y) {
  if (response == "save")
    return dbus::PrintOffset{clamp_offset(x), clamp_offset(y)};
  if (response == "reset")
    return dbus::PrintOffset{0, 0};
  return std::nullopt;
}

std::string offset_saved_toast(std::string_view name, dbus::PrintOffset offset) {
  if (offset.horizontal == 0 && offset.vertical == 0)
    return i18n::tr("Offset cleared for {}", name);
  // TRANSLATORS: {0} is the printer's name, {1} and {2} the offsets in
  // dots with their sign ("+5, -3").
  return i18n::tr("Offset for {0}: {1:+}, {2:+} dots", name, offset.horizontal, offset.vertical);
}

std::string offset_failed_toast(const Error& error) {
  return i18n::tr("Could not save offset: {}", error.one_line());
}

void log_offset_failed(std::string_view uid, const Error& error) {
  log::warn(log::target::kPrinters, "set_print_offset({}): {}", uid, log::one_line(error));
}

} // namespace vexl::printers
