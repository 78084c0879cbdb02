// SPDX-License-Identifier: GPL-3.0-or-later
// What a printer row shows, decided without widgets.
#pragma once

#include "base/error.hpp"
#include "dbus/agent.hpp"
#include "dims/dims.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace vexl::printers {

// How the agent reaches a printer, told by the leading bytes of its uid.
enum class Kind { Usb, Network, Bluetooth };

// "net:" and "ipp:" are network printers, "bt:" Bluetooth, anything else
// USB. The test is byte for byte: "Net:" is not a network prefix.
Kind kind_of(std::string_view uid);

// The transport icon beside a row's printer icon, with its tooltip.
struct KindView {
  const char* icon;
  const char* label;
  bool operator==(const KindView&) const = default;
};
KindView kind_view(Kind kind);

// Only network printers are configured in the agent, so only they can be
// removed from the panel.
struct RemoveButtonView {
  bool enabled;
  bool destructive; // carries the `destructive-action` style
  const char* tooltip;
  bool operator==(const RemoveButtonView&) const = default;
};
RemoveButtonView remove_button_view(Kind kind);

// The first line of a row's subtitle:
// "Serial: <serial> · <detail> · UID: <uid>", or "UID: <uid> · <detail>"
// when the printer has no serial. Fields go in as they are.
std::string identity_line(const dbus::PrinterInfo& printer);

// "Calibrating <name>. Refreshing dims in a few seconds…"
std::string calibrate_started_toast(std::string_view name);
// Whether a failed calibration's one-line text speaks of the USB device
// node's permissions; letter case does not matter.
bool is_permission_problem(std::string_view one_line);
// The permission advice pointing at the USB permission refresh, or
// "Calibrate failed: " and the one-line error as the agent wrote it.
std::string calibrate_failed_toast(const Error& error);

} // namespace vexl::printers
