// SPDX-License-Identifier: GPL-3.0-or-later
// The rows of the Logs page's list. The list is refreshed every 3 seconds
// with up to 1500 entries, so rows are kept by entry, across timelines and
// filter changes, and only what changed is touched: an unchanged list costs
// no widget work, a row the user opened stays open, and a job's 16 KB of ZPL
// is only put into a label when its row is first opened.
#pragma once

#include "base/gobj.hpp"
#include "logs/logic.hpp"

#include <gtk/gtk.h>

#include <span>
#include <unordered_map>
#include <vector>

namespace vexl::logs {

// One list row for an entry (agent line or job), neither selectable nor
// activatable. A job's row is a collapsed expander whose expanded part is
// built when it is first opened.
GtkWidget* build_row(const EntryPtr& entry, GTimeZone* zone);

class RowList {
public:
  // `box` and `zone` are borrowed and must outlive the list's use.
  RowList(GtkListBox* box, GTimeZone* zone) : box_(box), zone_(zone) {}
  RowList(const RowList&) = delete;
  RowList& operator=(const RowList&) = delete;

  // Makes the list show exactly `wanted`, top to bottom. Rows of entries that
  // stay keep their widgets (and whether they are open); rows taken out are
  // kept for when the filter shows their entries again.
  void show(std::vector<EntryPtr> wanted);
  // Lets go of the kept rows of entries that are not in `entries`.
  void keep_only(std::span<const EntryPtr> entries);

  // The entries shown, top to bottom.
  const std::vector<EntryPtr>& entries() const { return shown_; }
  // The row made for `entry`, shown or kept, or null.
  GtkWidget* row_of(const LogEntry* entry) const;

  // Lets go of every row without touching the list box (which is going away).
  void forget();

private:
  struct KeptRow {
    EntryPtr entry; // keeps the key's address from being reused
    Ref<GtkWidget> row;
  };

  GtkListBox* box_;
  GTimeZone* zone_;
  std::vector<EntryPtr> shown_;
  std::unordered_map<const LogEntry*, KeptRow> rows_;
};

} // namespace vexl::logs
