// SPDX-License-Identifier: GPL-3.0-or-later
// The add dialog's list of scan results: a recycling list view, so that a
// sweep finding thousands of printers builds rows only for the few on screen.
// A click, or Enter on the focused row, picks a result.
#pragma once

#include "dbus/agent.hpp"

#include <gtk/gtk.h>

#include <functional>
#include <vector>

namespace vexl::printers {

using ScanPicked = std::function<void(const dbus::DiscoveredPrinter& printer)>;

// The list in its scrolled window, with the line below it that says how many
// results were left out; `picked` is called for the result the user chose.
GtkWidget* scan_list_new(ScanPicked picked);

// Shows `shown` in the order given, and the line for the `found - shown`
// results left out when there are any. The results reach the list a few per
// turn of the main loop (GTK 4.8 builds a row for each of the first 200);
// `listed` runs once the last has.
void scan_list_show(GtkWidget* list, std::vector<dbus::DiscoveredPrinter> shown, std::size_t found,
                    std::function<void()> listed = {});
void scan_list_clear(GtkWidget* list);

// The list view inside, for tests and the keyboard.
GtkListView* scan_list_view(GtkWidget* list);

} // namespace vexl::printers
