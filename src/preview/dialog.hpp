// SPDX-License-Identifier: GPL-3.0-or-later
// The preview window: a job's labels as the renderer draws them, fit to the
// window or at one pixel per dot, with the commands it could not show, the
// caption "Approximate preview", saving as PNG and, where the caller offers
// it, sending the job. Drawing runs on the previewer's workers; the window
// shows a spinner meanwhile and never waits.
#pragma once

#include "base/error.hpp"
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

struct PreviewSetup {
  std::string subtitle;            // under the title, shown literally; may be empty
  render::RenderOptions options;   // resolution and the printer's media size
  bool choose_resolution = false;  // offer 203, 300 and 600 dpi
  bool truncated = false;          // the job is the start of a longer one
  std::string file_stem = "label"; // of the file name offered when saving
  std::optional<SendAction> send;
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

// The window the handle belongs to, for closing it.
GtkWidget* window_of(GtkWidget* preview);

} // namespace vexl::preview
