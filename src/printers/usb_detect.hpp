// SPDX-License-Identifier: GPL-3.0-or-later
// Why is a USB printer not listed? A look at the USB bus, the printer device
// nodes and sysfs, without the agent and without privileges.
#pragma once

#include <glib/gi18n.h>

#include <gio/gio.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace vexl::printers {

struct UsbDetection {
  std::string summary;               // the verdict, one paragraph
  std::string report;                // three sections, as read (control characters included)
  bool printer_ready = false;        // a Zebra device is listed and a device node is writable
  bool zebra_found = false;          // lsusb ran and listed a Zebra device
  bool needs_permission_fix = false; // a Zebra device is listed and every node refuses writing
};

// Where the probe looks. Only tests point it elsewhere.
struct UsbProbe {
  std::filesystem::path dev_usb = "/dev/usb";               // holds lp0 … lp15
  std::filesystem::path sys_usbmisc = "/sys/class/usbmisc"; // one entry per usbmisc device
  std::string lsusb = "lsusb";                              // looked up on PATH
  // lsusb answers at once; a hung one must not freeze the window for long.
  std::chrono::milliseconds lsusb_limit{5000};
};

// A line of lsusb's listing that names a Zebra device: Zebra's vendor id
// "0a5f:" exactly as written, or the word zebra in any letter case.
bool is_zebra_line(std::string_view line);

// Runs lsusb (within the probe's limit), then opens and closes each printer
// device node for writing and reads the vendor ids in sysfs, all without
// waiting on the main loop. `done` gets the detection on a later turn of the
// main loop, and never once `cancellable` is cancelled (lsusb is killed
// then). Never fails: whatever cannot be run or read is written into the
// report or skipped.
void detect_usb(const UsbProbe& probe, GCancellable* cancellable,
                std::function<void(UsbDetection)> done);

// The dialog's heading: "Printer ready", "Permission needed" or "No Zebra
// printer detected".
const char* detection_heading(const UsbDetection& detection);
// Whether the dialog offers "Refresh permissions" as its default answer.
bool offers_permission_fix(const UsbDetection& detection);

inline constexpr const char* kReportCopiedToast = N_("Report copied to clipboard");

} // namespace vexl::printers
