// SPDX-License-Identifier: GPL-3.0-or-later
// Pairing is the desktop's business: open its Bluetooth settings panel.
#pragma once

#include <glib/gi18n.h>

#include "base/process.hpp"

#include <array>
#include <expected>
#include <functional>
#include <string>
#include <vector>

namespace vexl::printers {

struct BluetoothPanel {
  const char* program;  // looked up on PATH
  const char* argument; // null: none
};
// GNOME, KDE Plasma 6, KDE Plasma 5, Blueman, then GNOME's settings at their
// start page.
inline constexpr std::array<BluetoothPanel, 5> kBluetoothPanels{{
    {"gnome-control-center", "bluetooth"},
    {"kcmshell6", "kcm_bluetooth"},
    {"systemsettings5", "bluetooth"},
    {"blueman-manager", nullptr},
    {"gnome-control-center", nullptr},
}};

inline constexpr const char* kBluetoothOpenedToast = N_("Opened your system's Bluetooth settings");
inline constexpr const char* kBluetoothFailedToast =
    N_("Couldn't open Bluetooth settings — open it from your system menu, then pair the printer "
    "there.");
inline constexpr const char* kNoBluetoothPanel = "no known Bluetooth settings panel found on PATH";

// Starts a program without waiting for it.
using StartProgram = std::function<process::Started<void>(const std::vector<std::string>& argv)>;

// Starts the first panel program that exists, its standard streams on the
// null device. A program that is not found makes way for the next one; one
// that exists but cannot start ends the search. The failure is the text for
// the log line.
std::expected<void, std::string>
open_bluetooth_panel(const StartProgram& start = process::spawn_detached_quiet);

// Warning "open bluetooth settings: " and the failure text.
void log_bluetooth_failed(const std::string& failure);

} // namespace vexl::printers
