// SPDX-License-Identifier: GPL-3.0-or-later
// Re-applying the agent's udev rule to the USB printer device nodes, with one
// administrator authentication through pkexec.
#pragma once

#include "base/process.hpp"

#include <gio/gio.h>

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vexl::printers {

// The agent's program, which has a mode of its own for this, in the places
// a package or a manual install puts it.
inline constexpr const char* kAgentProgram = "/usr/bin/brevalt-browser-linux";
inline constexpr const char* kLocalAgentProgram = "/usr/local/bin/brevalt-browser-linux";
// Without the agent's program: reload udev's rules and replay the add events
// of Zebra USB devices (vendor 0a5f) and of usbmisc devices.
inline constexpr const char* kUdevScript =
    "udevadm control --reload-rules && udevadm trigger --subsystem-match=usb --action=add "
    "--attr-match=idVendor=0a5f && udevadm trigger --subsystem-match=usbmisc --action=add";

using PathExists = std::function<bool(const char* path)>;
// Whether the path's file status can be read.
bool path_exists(const char* path);

// pkexec with the agent's --fix-perms mode when the agent's program exists,
// else pkexec with the udev script.
std::vector<std::string> permission_command(const PathExists& exists = path_exists);

// How pkexec ended: the exit code (-1 when a signal ended it) and what it
// wrote on standard error, as raw bytes.
struct PkexecExit {
  int code = 0;
  std::string err;
};
// Or why it could not be started.
using PermissionOutcome = std::expected<PkexecExit, process::StartError>;

// The toast for every outcome.
std::string permission_toast(const PermissionOutcome& outcome);
// Only a success refreshes the Printers page.
bool refreshes_after(const PermissionOutcome& outcome);
// A failure to start at error level ("spawn pkexec: " and the error with its
// code), a failed run at warning level ("pkexec exit=<code> stderr=<quoted
// error output>"); a success is not logged.
void log_permission_outcome(const PermissionOutcome& outcome);

using PermissionDone = std::function<void(PermissionOutcome)>;
// Starts the command and returns at once; pkexec (and the user in its
// authentication prompt) is waited for without holding the main loop.
// `done` runs on the main loop once the command has ended, or on a later
// iteration when it could not be started, and never once `cancellable` has
// been cancelled (pkexec is killed then).
void run_permission_command(std::vector<std::string> argv, GCancellable* cancellable,
                            PermissionDone done);

} // namespace vexl::printers
