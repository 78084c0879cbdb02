// SPDX-License-Identifier: GPL-3.0-or-later
// The Printers page's setup dialogs and tools. Each takes the page it serves
// (its agent handle, its toasts, its refresh) and holds it only weakly once
// the dialog is open, so that nothing outlives the window.
#pragma once

#include "printers/usb_detect.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <string>

namespace vexl::printers {

// The page refreshed, then the USB probe, then its report in a dialog that
// offers the permission refresh (a click on `fix_button`) when a Zebra
// device's nodes all refuse writing.
void show_usb_detection(GtkWidget* page, GtkWidget* detect_button, GtkWidget* fix_button,
                        const UsbProbe& probe);

// pkexec re-applies the udev rule; `button` stays insensitive until it ends.
// The outcome is dropped once `cancellable` is cancelled (the page is gone).
void refresh_usb_permissions(GtkWidget* page, GtkWidget* button, GCancellable* cancellable);

// The dialogs of one printer row.
struct PrinterRef {
  std::string uid;
  std::string name;
};
void open_offset_dialog(GtkWidget* page, const PrinterRef& printer);
void open_quality_dialog(GtkWidget* page, const PrinterRef& printer);
void show_diagnostics(GtkWidget* page, GtkWidget* button, const PrinterRef& printer);
void confirm_removal(GtkWidget* page, const PrinterRef& printer);

// Scan, pick or type, add.
void open_add_network_dialog(GtkWidget* page, GtkWidget* add_button);

// The desktop's Bluetooth settings panel, where pairing happens.
void open_bluetooth_settings(GtkWidget* page, GtkWidget* button);

} // namespace vexl::printers
