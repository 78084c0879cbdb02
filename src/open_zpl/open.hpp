// SPDX-License-Identifier: GPL-3.0-or-later
// ZPL from a file or the clipboard opened in the preview window, where the
// user picks a printer and a resolution, edits the job and sends it. Nothing
// is sent until the user clicks Send there.
#pragma once

#include "base/gobj.hpp"
#include "dbus/agent.hpp"
#include "printer_list/printer_list.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace vexl::open_zpl {

// What an open needs from the widget that starts it.
struct Context {
  dbus::AgentHandle agent;
  Ref<VexlPrinterList> printers;
  // The reads and the clipboard are tied to it: the widget cancels it when
  // it goes, and an answer that comes later opens nothing.
  Ref<GCancellable> cancellable;
  // Shows why an open did not end in a preview (a file too large, unread).
  std::function<void(const std::string&)> toast;
};

// Opens the preview over `parent` with the job's bytes as they stand.
GtkWidget* open_job(GtkWidget* parent, const Context& context, const std::string& title,
                    const std::string& file_stem, std::string zpl);
// Reads the file asynchronously (at most kMaxJobBytes) and opens it.
void open_file(GtkWidget* parent, const Context& context, GFile* file);
// Asks the user for a file, then opens it.
void choose_file(GtkWidget* parent, const Context& context);
// Opens the clipboard's text.
void paste(GtkWidget* parent, const Context& context);

} // namespace vexl::open_zpl
