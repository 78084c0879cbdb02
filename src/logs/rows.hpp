// SPDX-License-Identifier: GPL-3.0-or-later
// The rows of the Logs page's list view. A row widget is made once and then
// shows one entry after another as the user scrolls: binding only sets its
// texts, and a job's expanded part (16 KB of ZPL in a label) exists only
// while an open job is on screen.
#pragma once

#include "logs/item.hpp"

#include <gtk/gtk.h>

namespace vexl::logs {

// The factory of the list's rows: an agent line, or a job's expander that
// opens and closes with its item. `zone` is borrowed and must outlive every
// row the factory makes.
GtkListItemFactory* row_factory(GTimeZone* zone);

// The item a row widget made by row_factory() shows, or null.
VexlLogItem* row_item(GtkWidget* row);
// The job's expander of a row widget, or null when the row shows an agent line.
GtkExpander* row_expander(GtkWidget* row);

} // namespace vexl::logs
