// SPDX-License-Identifier: GPL-3.0-or-later
#include "logs/item.hpp"

#include <memory>
#include <new>
#include <utility>
#include <vector>

struct _VexlLogItem {
  GObject parent_instance;

  // Constructed in init, destroyed in finalize: GObject runs no C++ constructors.
  vexl::logs::EntryPtr entry;
  bool open;
};

G_DEFINE_FINAL_TYPE(VexlLogItem, vexl_log_item, G_TYPE_OBJECT)

static void vexl_log_item_finalize(GObject* object) {
  std::destroy_at(&VEXL_LOG_ITEM(object)->entry);
  G_OBJECT_CLASS(vexl_log_item_parent_class)->finalize(object);
}

static void vexl_log_item_class_init(VexlLogItemClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = vexl_log_item_finalize;
}

static void vexl_log_item_init(VexlLogItem* self) {
  new (&self->entry) vexl::logs::EntryPtr();
  self->open = false;
}

VexlLogItem* vexl_log_item_new(vexl::logs::EntryPtr entry) {
  auto* item = VEXL_LOG_ITEM(g_object_new(VEXL_TYPE_LOG_ITEM, nullptr));
  item->entry = std::move(entry);
  return item;
}

const vexl::logs::EntryPtr& vexl_log_item_get_entry(VexlLogItem* item) {
  return item->entry;
}

bool vexl_log_item_get_open(VexlLogItem* item) {
  return item->open;
}

void vexl_log_item_set_open(VexlLogItem* item, bool open) {
  item->open = open;
}

namespace vexl::logs {
namespace {

// Runs of neighbouring indices, so that each becomes one splice: removals
// come highest first, insertions lowest first.
template <class Each>
void for_each_run(const std::vector<std::size_t>& indices, int step, const Each& each) {
  for (std::size_t begin = 0; begin < indices.size();) {
    std::size_t end = begin + 1;
    while (end < indices.size() &&
           indices[end] == indices[end - 1] + static_cast<std::size_t>(step))
      ++end;
    each(begin, end);
    begin = end;
  }
}

} // namespace

EntryStore::EntryStore() : store_(adopt_ref(g_list_store_new(VEXL_TYPE_LOG_ITEM))) {}

void EntryStore::show(std::span<const EntryPtr> oldest_first) {
  std::vector<EntryPtr> wanted(oldest_first.rbegin(), oldest_first.rend());
  if (wanted == held_)
    return;
  std::vector<const void*> held_keys, wanted_keys;
  held_keys.reserve(held_.size());
  wanted_keys.reserve(wanted.size());
  for (const EntryPtr& entry : held_)
    held_keys.push_back(entry.get());
  for (const EntryPtr& entry : wanted)
    wanted_keys.push_back(entry.get());
  const RowPlan plan = plan_rows(held_keys, wanted_keys);

  for_each_run(plan.removals, -1, [&](std::size_t begin, std::size_t end) {
    const auto last = static_cast<guint>(plan.removals[begin]);
    const auto first = static_cast<guint>(plan.removals[end - 1]);
    g_list_store_splice(store_.get(), first, last - first + 1, nullptr, 0);
  });

  // Entries that stay, or come back in another place, keep their items.
  std::unordered_map<const LogEntry*, Ref<VexlLogItem>> items;
  items.reserve(wanted.size());
  for (const EntryPtr& entry : wanted) {
    auto old = items_.find(entry.get());
    items.emplace(entry.get(), old != items_.end() ? std::move(old->second)
                                                   : adopt_ref(vexl_log_item_new(entry)));
  }
  std::vector<gpointer> added;
  for_each_run(plan.insertions, 1, [&](std::size_t begin, std::size_t end) {
    added.clear();
    for (std::size_t i = begin; i < end; ++i)
      added.push_back(items.at(wanted[plan.insertions[i]].get()).get());
    g_list_store_splice(store_.get(), static_cast<guint>(plan.insertions[begin]), 0, added.data(),
                        static_cast<guint>(added.size()));
  });

  items_ = std::move(items);
  held_ = std::move(wanted);
}

VexlLogItem* EntryStore::item_of(const LogEntry* entry) const {
  const auto found = items_.find(entry);
  return found != items_.end() ? found->second.get() : nullptr;
}

} // namespace vexl::logs
