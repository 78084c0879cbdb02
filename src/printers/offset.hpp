// SPDX-License-Identifier: GPL-3.0-or-later
// The print offset dialog's decisions: the range of a shift, the millimetre
// hint, what a response saves and the texts it shows.
#pragma once

#include <glib/gi18n.h>

#include "base/error.hpp"
#include "dbus/agent.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vexl::printers {

// A shift is limited to ±200 dots each way.
inline constexpr std::int32_t kOffsetMin = -200;
inline constexpr std::int32_t kOffsetMax = 200;
// The hint converts at this resolution for every printer.
inline constexpr std::uint32_t kOffsetHintDpi = 203;

inline constexpr const char* kOffsetBody =
    N_("Shift every print on this printer by the given dots. Use small values (±10 dots ≈ ±1.2 mm "
    "at 203 dpi) to nudge prints that land slightly off the label.");
inline constexpr const char* kOffsetXTitle = N_("Horizontal (X)");
inline constexpr const char* kOffsetYTitle = N_("Vertical (Y)");

// "Print offset · <name>".
std::string offset_heading(std::string_view name);

std::int32_t clamp_offset(std::int64_t dots);
// The offset a dialog opens with: the agent's, within the limits, or 0 and 0
// when it could not be read.
dbus::PrintOffset initial_offset(const Result<dbus::PrintOffset>& reported);

// What the dialog says when the printer reported a shift its fields cannot
// hold (they show the nearest limit): one sentence per such axis, e.g. "The
// printer reports a horizontal offset of +2147483647 dots, outside what can
// be set here (-200 to +200).", then why Save waits. Empty when both are
// within the limits or nothing was read; Save then works as always.
std::string offset_outside_note(const Result<dbus::PrintOffset>& reported);
// Ends such a note in both tuning dialogs: saving the limits the fields show
// must be the user's choice, not a side effect.
std::string save_after_a_change();

// "≈ +1.25 mm": the dots in millimetres at `dpi`, in single precision, with
// an explicit sign and two decimals.
std::string offset_hint(std::int32_t dots, std::uint32_t dpi = kOffsetHintDpi);

// What a response writes: "save" the two fields (within the limits),
// "reset" 0 and 0 whatever the fields hold, anything else nothing.
std::optional<dbus::PrintOffset> offset_to_save(std::string_view response, std::int64_t x,
                                                std::int64_t y);

// "Offset cleared for <name>" for 0 and 0, else
// "Offset for <name>: +5, -3 dots".
std::string offset_saved_toast(std::string_view name, dbus::PrintOffset offset);
// "Could not save offset: " and the one-line error.
std::string offset_failed_toast(const Error& error);
// Warning "set_print_offset(<uid>): " and the one-line error.
void log_offset_failed(std::string_view uid, const Error& error);

} // namespace vexl::printers
