// SPDX-License-Identifier: GPL-3.0-or-later
// The Logs page: the agent's ZPL jobs and event log in one timeline, newest
// first, fetched on a worker and refreshed every 3 seconds by the window.
#pragma once

#include "logs/logic.hpp"
#include "page/page.hpp"

#include <adwaita.h>

G_BEGIN_DECLS
#define VEXL_TYPE_LOGS_PAGE (vexl_logs_page_get_type())
G_DECLARE_FINAL_TYPE(VexlLogsPage, vexl_logs_page, VEXL, LOGS_PAGE, AdwBin)
G_END_DECLS

// The window's 3-second refresh timer; the page removes it when disposed.
void vexl_logs_page_set_refresh_timer(VexlLogsPage* page, guint source_id);

// Puts the keyboard focus into the search field.
void vexl_logs_page_focus_search(VexlLogsPage* page);

// True from the start of a fetch until its timeline has been shown.
bool vexl_logs_page_is_fetching(VexlLogsPage* page);
// How many fetches the page has started.
guint vexl_logs_page_get_fetch_count(VexlLogsPage* page);

// Shows a timeline as if a fetch had just brought it (tests and benchmarks).
void vexl_logs_page_show_timeline(VexlLogsPage* page, vexl::logs::TimelinePtr timeline);
// The row widget showing `entry` now, or null when the entry is not on
// screen (only rows that can be seen are made).
GtkWidget* vexl_logs_page_row_of(VexlLogsPage* page, const vexl::logs::LogEntry* entry);
// The entries the filter lets through, top to bottom.
std::vector<vexl::logs::EntryPtr> vexl_logs_page_shown_entries(VexlLogsPage* page);
// Whether the user opened the row of `entry`, whether or not it is on screen.
bool vexl_logs_page_is_open(VexlLogsPage* page, const vexl::logs::LogEntry* entry);
// False while the list view is still being given a large change a screenful
// of rows per frame.
bool vexl_logs_page_rows_settled(VexlLogsPage* page);
// The timeline shown, or null before the first one.
vexl::logs::TimelinePtr vexl_logs_page_get_timeline(VexlLogsPage* page);
