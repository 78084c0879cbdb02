// SPDX-License-Identifier: GPL-3.0-or-later
// Widgets that several of the Printers page's dialogs are made of.
#pragma once

#include "page/waiting.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <initializer_list>
#include <cstddef>
#include <string>
#include <string_view>

namespace vexl::printers {

// The main window when `page` is inside it, else null: dialogs are shown
// over it and only then.
GtkWidget* main_window_of(gpointer page);

// Refreshes every page when `page` is inside the main window, else only
// `page` itself.
void refresh_through_window(gpointer page);

// What the page's tools start on its behalf (a report asked for, a printer
// saved or added): cancelled when the page is destroyed, so that no answer
// reaches a page that is gone. Dialogs cancel their own reads when they close.
GCancellable* page_operations(GtkWidget* page);

using page::is_waiting;
using page::start_waiting;
using page::stop_waiting;

// A label showing `text` as it stands (never markup), aligned to the start.
GtkWidget* plain_label(std::string_view text, std::initializer_list<const char*> css_classes = {});

// A text from the agent or a device as a heading or label shows it: every
// character visible as itself or as an escape, and at most kShownChars of
// them, shortened in the middle.
inline constexpr std::size_t kShownChars = 200;
std::string shown(std::string_view text);

struct ReportSize {
  int width;
  int height;
};
// A read-only monospace report in a framed scrolled window, and under it a
// flat "Copy report" button that puts `report` (unchanged) on the clipboard
// and asks `page` for the toast `copied_toast`. Every line of the report is
// made readable where it is shown; the line breaks stay. The button keeps
// the report: a long one is moved in, not copied.
GtkWidget* report_box(gpointer page, std::string report, ReportSize size,
                      const char* copied_toast);

// Puts `text` on the default display's clipboard; false when there is no
// display.
bool copy_to_clipboard(const std::string& text);

} // namespace vexl::printers
