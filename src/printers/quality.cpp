// SPDX-License-Identifier: GPL-3.0-or-later
#include "printers/quality.hpp"

#include "base/i18n.hpp"
#include "base/logging.hpp"
#include "printers/offset.hpp"

#include <fmt/format.h>
#include <glib/gi18n.h>

#include <algorithm>

namespace vexl::printers {
namespace {

// Clamps in 64 bits before narrowing, so an out-of-range spin value lands on a limit instead of
// wrapping. For example, speed 300 gives 14 and speed -3 gives 1.
std::uint8_t within(std::int64_t value, QualityRange range) {
  return static_cast<std::uint8_t>(std::clamp<std::int64_t>(value, range.min, range.max));
}

// True only for a set value that the clamp would change. For example, a reported speed of 20
// clamps to 14, so it is outside. A 0 never counts, because it means "not set".
bool outside(std::uint8_t value, QualityRange range) {
  return value != 0 && value != within(value, range);
}

// A 0 from the agent becomes the range's fallback (speed 0 gives 4, darkness 0 gives 15). Any
// other value is clamped the same way as a typed one.
std::uint8_t reported_or_default(std::uint8_t value, QualityRange range) {
  return value == 0 ? range.fallback : within(value, range);
}

} // namespace

std::string quality_heading(std::string_view name) {
  // TRANSLATORS: a dialog's heading; {} is the printer's name.
  return i18n::tr("Print quality \u00b7 {}", name);
}

dbus::PrintQuality initial_quality(const Result<dbus::PrintQuality>& reported) {
  // With no answer from the agent, the fields start from both fallbacks: speed 4, darkness 15.
  if (!reported)
    return {kSpeedRange.fallback, kDarknessRange.fallback};
  return {reported_or_default(reported->speed, kSpeedRange),
          reported_or_default(reported->darkness, kDarknessRange)};
}

std::string quality_outside_note(const Result<dbus::PrintQuality>& reported) {
  // A failed read leaves nothing to compare against, so no note is shown.
  if (!reported)
    return "";
  std::string note;
  // Each sentence ends with a space, so the speed and darkness notes, and the closing text, run on
  // as one paragraph.
  if (outside(reported->speed, kSpeedRange))
    // TRANSLATORS: {0} is what the printer reports, {1} and {2} the limits
    // of the field.
    note += vexl::i18n::tr("The printer reports a speed of {0} inches/sec, outside what can be "
                           "set here ({1} to {2}).",
                           unsigned{reported->speed}, unsigned{kSpeedRange.min},
                           unsigned{kSpeedRange.max}) +
            " ";
  if (outside(reported->darkness, kDarknessRange))
    // TRANSLATORS: {0} is what the printer reports, {1} and {2} the limits
    // of the field.
    note += vexl::i18n::tr("The printer reports a darkness of {0}, outside what can be set "
                           "here ({1} to {2}).",
                           unsigned{reported->darkness}, unsigned{kDarknessRange.min},
                           unsigned{kDarknessRange.max}) +
            " ";
  // The closing text is added only when at least one value was outside.
  return note.empty() ? note : note + save_after_a_change();
}

dbus::PrintQuality quality_to_save(std::int64_t speed, std::int64_t darkness) {
  // Spin values arrive as 64-bit integers and are clamped before being narrowed to the agent's
  // bytes.
  return {within(speed, kSpeedRange), within(darkness, kDarknessRange)};
}

std::string quality_saved_toast(std::string_view name, dbus::PrintQuality quality) {
  // TRANSLATORS: {0} is the printer's name, {1} a speed in inches per
  // second, {2} the darkness.
  return i18n::tr("{0}: speed {1} IPS, darkness {2} (saved)", name, unsigned{quality.speed},
                  unsigned{quality.darkness});
}

std::string quality_failed_toast(const Error& error) {
  return i18n::tr("Could not save quality: {}", error.one_line());
}

void log_quality_read_failed(std::string_view uid, const Error& error) {
  log::warn(log::target::kPrinters, "get_print_quality({}): {}", uid, log::one_line(error));
}

void log_quality_save_failed(std::string_view uid, const Error& error) {
  log::warn(log::target::kPrinters, "set_print_quality({}): {}", uid, log::one_line(error));
}

} // namespace vexl::printers
