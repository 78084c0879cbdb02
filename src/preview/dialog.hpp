// SPDX-License-Identifier: GPL-3.0-or-later
// The preview window: a job's labels as the renderer draws them, fit to the
// window or at one pixel per dot, with the commands it could not show, the
// caption "Approximate preview", saving as PNG and, where the caller offers
// it, sending the job. Drawing runs on the previewer's workers; the window
// shows a spinner meanwhile and never waits.
#pragma once

#include "base/error.hpp"
#include "base/gobj.hpp"
#include "dbus/agent.hpp"
#include "preview/logic.hpp"
#include "printer_list/printer_list.hpp"
#include "render/render.hpp"

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>

namespace vexl::preview {

struct SendAction {
  std::string tooltip; // "Send to <printer>"
  // Runs on the main loop with the job's bytes, after the window has closed.
  std::function<void(const std::string& zpl)> send;
};

// A job that came with no printer: the window offers the agent's printers,
// and sends to the one picked, at the resolution chosen.
struct PrinterPick {
  Ref<VexlPrinterList> printers;
  // Sends on the main loop; `done` gets the outcome's text unless the window
  // has gone first (`cancellable` is the window's).
  std::function<void(const dbus::PrinterInfo& printer, int dpi, const std::string& zpl,
                     GCancellable* cancellable, std::function<void(const std::string&)> done)>
      send;
};

struct PreviewSetup {
  std::string subtitle;            // under the title, shown literally; may be empty
  render::RenderOptions options;   // resolution and the printer's media size
  bool choose_resolution = false;  // offer 203, 300 and 600 dpi
  bool truncated = false;          // the job is the start of a longer one
  std::string file_stem = "label"; // of the file name offered when saving
  std::optional<SendAction> send;
  // The printer's print width and label length, to show what it will cut.
  PrinterMedia media;
  // The ZPL is shown in an editor beside the label, redrawn as it changes,
  // and can be saved; Ctrl+V puts the clipboard's ZPL in its place.
  bool editable = false;
  std::optional<PrinterPick> pick;
};

// Opens the window over `parent` (a widget of the main window) and returns
// its handle, or null without a parent. Until `show_zpl` or `show_failure`
// it shows that the label is being fetched.
GtkWidget* open(GtkWidget* parent, PreviewSetup setup);
// Opens the window with the job's bytes at hand.
GtkWidget* open_with_zpl(GtkWidget* parent, PreviewSetup setup, std::string zpl);

// The job's bytes arrived: they are drawn.
void show_zpl(GtkWidget* preview, std::string zpl);
// The job could not be had; `heading` says what failed.
void show_failure(GtkWidget* preview, const std::string& heading, const Error& error);

// The job as it stands now, with the user's edits.
std::optional<std::string> current_zpl(GtkWidget* preview);

// The window the handle belongs to, for closing it.
GtkWidget* window_of(GtkWidget* preview);

} // namespace vexl::preview
