// SPDX-License-Identifier: GPL-3.0-or-later
// The Printers page's setup dialogs and tools. Each takes the page it serves
// (its agent handle, its toasts, its refresh) and holds it only weakly once
// the dialog is open, so that nothing outlives the window. None of them
// waits on the main loop: the control that started an operation waits
// (insensitive, with a spinner) until its answer, and an answer never
// reaches a page or dialog that is gone.
#pragma once

#include "printers/alignment.hpp"
#include "printers/usb_detect.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <string>

namespace vexl::printers {

// The page refreshed and the agent's printer list read, then the USB probe,
// then its report in a dialog that offers the permission refresh (a click on
// `fix_button`) when a Zebra device's nodes all refuse writing.
void show_usb_detection(GtkWidget* page, GtkWidget* detect_button, GtkWidget* fix_button,
                        const UsbProbe& probe);

// pkexec re-applies the udev rule; `button` waits until it ends. The outcome
// is dropped once `cancellable` is cancelled (the page is gone).
void refresh_usb_permissions(GtkWidget* page, GtkWidget* button, GCancellable* cancellable);

// The dialogs of one printer row. The offset and quality dialogs open at
// once and fill in when the printer's values arrive; Save waits in the
// dialog for the printer. Diagnostics waits in `button`.
struct PrinterRef {
  std::string uid;
  std::string name;
};
// The offset dialog also prints an alignment label drawn for `media`: shown
// in the preview window first, sent from there.
void open_offset_dialog(GtkWidget* page, const PrinterRef& printer,
                        const AlignmentMedia& media = alignment_media(nullptr));
void open_quality_dialog(GtkWidget* page, const PrinterRef& printer);
void show_diagnostics(GtkWidget* page, GtkWidget* button, const PrinterRef& printer);
void confirm_removal(GtkWidget* page, const PrinterRef& printer);

// Scan, pick or type, add.
void open_add_network_dialog(GtkWidget* page, GtkWidget* add_button);

// The desktop's Bluetooth settings panel, where pairing happens.
void open_bluetooth_settings(GtkWidget* page, GtkWidget* button);

} // namespace vexl::printers
