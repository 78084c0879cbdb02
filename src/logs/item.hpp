// SPDX-License-Identifier: GPL-3.0-or-later
// The Logs page's model: one object per timeline entry, newest first. The
// list view draws rows only for the entries on screen and recycles them as
// the user scrolls, so whatever must outlive a row (whether the user opened
// it) lives here, with the entry.
#pragma once

#include "base/gobj.hpp"
#include "logs/logic.hpp"

#include <gio/gio.h>

#include <span>
#include <unordered_map>

G_BEGIN_DECLS
#define VEXL_TYPE_LOG_ITEM (vexl_log_item_get_type())
G_DECLARE_FINAL_TYPE(VexlLogItem, vexl_log_item, VEXL, LOG_ITEM, GObject)
G_END_DECLS

VexlLogItem* vexl_log_item_new(vexl::logs::EntryPtr entry);
const vexl::logs::EntryPtr& vexl_log_item_get_entry(VexlLogItem* item);
// Whether the user opened the entry's row (a job's expanded part).
bool vexl_log_item_get_open(VexlLogItem* item);
void vexl_log_item_set_open(VexlLogItem* item, bool open);

namespace vexl::logs {

// A GListStore of VexlLogItem, newest first, kept in step with the timeline.
class EntryStore {
public:
  EntryStore();
  EntryStore(const EntryStore&) = delete;
  EntryStore& operator=(const EntryStore&) = delete;

  // Makes the store hold `oldest_first` newest first. An entry that stays
  // keeps its item (and whether it is open) and its place; the store changes
  // in as few runs as the difference allows, so that a list view over it
  // only hears of the entries that came and went.
  void show(std::span<const EntryPtr> oldest_first);

  GListModel* model() const { return G_LIST_MODEL(store_.get()); }
  // The item of `entry`, or null when the store does not hold it.
  VexlLogItem* item_of(const LogEntry* entry) const;

private:
  Ref<GListStore> store_;
  std::vector<EntryPtr> held_; // newest first, as in the store
  std::unordered_map<const LogEntry*, Ref<VexlLogItem>> items_;
};

} // namespace vexl::logs
