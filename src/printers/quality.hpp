// SPDX-License-Identifier: GPL-3.0-or-later
// The print quality dialog's decisions: defaults, ranges, presets and the
// texts it shows.
#pragma once

#include <glib/gi18n.h>

#include "base/error.hpp"
#include "dbus/agent.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vexl::printers {

// Speed in inches per second, darkness in the printer's steps. The agent
// reports 0 for a value that was never set; the dialog then starts from the
// default.
struct QualityRange {
  std::uint8_t min;
  std::uint8_t max;
  std::uint8_t fallback;
};
inline constexpr QualityRange kSpeedRange{1, 14, 4};
inline constexpr QualityRange kDarknessRange{0, 30, 15};

struct QualityPreset {
  const char* label;
  std::uint8_t speed;
  std::uint8_t darkness;
};
// The preset buttons, in the order the dialog shows them.
inline constexpr std::array<QualityPreset, 4> kQualityPresets{{
    {"Speed", 14, 15},
    {"Default", 6, 20},
    {"Quality", 1, 30},
    {"Barcodes", 4, 20},
}};

inline constexpr const char* kQualityBody =
    N_("Lower speed and higher darkness sharpen barcodes and small text. Higher speed prints more "
    "labels per minute but can wash out fine detail. Settings persist across reboots — applied "
    "directly on USB/raw printers, or injected per job on IPP-only printers (e.g. Zebra ZSB).");

// A value line of the dialog: title, hint underneath, and the range of its
// spin button.
struct QualityLine {
  const char* title;
  const char* hint;
  QualityRange range;
};
inline constexpr QualityLine kSpeedLine{"Speed (inches/sec)", "Higher = faster prints.",
                                        kSpeedRange};
inline constexpr QualityLine kDarknessLine{
    "Darkness", "Higher = darker dots. 10-15 is a sane mid-range start.", kDarknessRange};

// "Print quality · <name>".
std::string quality_heading(std::string_view name);

// The values a dialog opens with: the agent's, a 0 read as "not set", within
// the ranges; the defaults when the agent could not be asked.
dbus::PrintQuality initial_quality(const Result<dbus::PrintQuality>& reported);
// What the dialog says when the printer reported a speed or darkness its
// fields cannot hold (they show the nearest limit): one sentence per such
// value, e.g. "The printer reports a speed of 255 inches/sec, outside what
// can be set here (1 to 14).", then why Save waits. A 0 ("not set") is never
// outside. Empty when nothing is outside or nothing was read.
std::string quality_outside_note(const Result<dbus::PrintQuality>& reported);
// What "Save" writes from the two spin buttons, within the ranges.
dbus::PrintQuality quality_to_save(std::int64_t speed, std::int64_t darkness);

// "<name>: speed 6 IPS, darkness 20 (saved)".
std::string quality_saved_toast(std::string_view name, dbus::PrintQuality quality);
// "Could not save quality: " and the one-line error.
std::string quality_failed_toast(const Error& error);
// Warning "get_print_quality(<uid>): " and the one-line error.
void log_quality_read_failed(std::string_view uid, const Error& error);
// Warning "set_print_quality(<uid>): " and the one-line error.
void log_quality_save_failed(std::string_view uid, const Error& error);

} // namespace vexl::printers
