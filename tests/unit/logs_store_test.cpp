// SPDX-License-Identifier: GPL-3.0-or-later
#include "logs/item.hpp"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace vexl::logs;

// All lines share a default Instant; only their text tells them apart.
EntryPtr line(const std::string& text) {
  return make_entry({Instant{}, AgentMessage{text}});
}

// The store's "items-changed" emissions, as a list view hears them.
struct Changes {
  // The unary plus turns the captureless lambda into a plain function pointer for G_CALLBACK. The
  // handler is never disconnected, so this object must stay alive for as long as the model can
  // emit.
  explicit Changes(GListModel* model) {
    g_signal_connect(model, "items-changed",
                     G_CALLBACK(+[](GListModel*, guint at, guint removed, guint added,
                                    gpointer self) {
                       static_cast<Changes*>(self)->seen.emplace_back(at, removed, added);
                     }),
                     this);
  }
  // One (position, removed, added) triple per emission, in the order they were heard.
  std::vector<std::tuple<guint, guint, guint>> seen;
};

std::vector<const LogEntry*> held(GListModel* model) {
  std::vector<const LogEntry*> out;
  for (guint i = 0; i < g_list_model_get_n_items(model); ++i) {
    // g_list_model_get_item returns a new reference, which is dropped once the entry pointer is
    // read.
    auto* item = VEXL_LOG_ITEM(g_list_model_get_item(model, i));
    out.push_back(vexl_log_item_get_entry(item).get());
    g_object_unref(item);
  }
  return out;
}

// Entries with texts from to to - 1, oldest first, as a timeline is given.
std::vector<EntryPtr> lines(int from, int to) {
  std::vector<EntryPtr> out;
  for (int i = from; i < to; ++i)
    out.push_back(line(std::to_string(i)));
  return out;
}

TEST(LogsStore, HoldsNewestFirstAndHearsOnlyOfWhatCameAndWent) {
  EntryStore store;
  Changes changes(store.model());
  std::vector<EntryPtr> timeline = lines(0, 1500);
  // The timeline is oldest first, but the model holds newest first, so the model's first item is
  // the timeline's last entry.
  store.show(timeline);
  EXPECT_EQ(changes.seen, (std::vector<std::tuple<guint, guint, guint>>{{0, 0, 1500}}));
  ASSERT_EQ(g_list_model_get_n_items(store.model()), 1500u);
  EXPECT_EQ(held(store.model()).front(), timeline.back().get());

  // The same timeline again, or an equal one: nothing to hear.
  changes.seen.clear();
  store.show(timeline);
  // A copied vector holds the same entry pointers, and it too causes no emission.
  store.show(std::vector<EntryPtr>(timeline));
  EXPECT_TRUE(changes.seen.empty());

  // An opened entry; then 10 new on top and the 10 oldest gone: two runs.
  VexlLogItem* opened = store.item_of(timeline[700].get());
  ASSERT_NE(opened, nullptr);
  vexl_log_item_set_open(opened, true);
  std::vector<EntryPtr> next(timeline.begin() + 10, timeline.end());
  for (EntryPtr& entry : lines(1500, 1510))
    next.push_back(entry);
  store.show(next);
  // The removal of the 10 oldest at the bottom, position 1490, is emitted before the insertion at
  // 0. Emitting the insertion first would put the removal 10 positions lower.
  EXPECT_EQ(changes.seen,
            (std::vector<std::tuple<guint, guint, guint>>{{1490, 10, 0}, {0, 0, 10}}));
  std::vector<const LogEntry*> wanted;
  for (auto entry = next.rbegin(); entry != next.rend(); ++entry)
    wanted.push_back(entry->get());
  EXPECT_EQ(held(store.model()), wanted);
  EXPECT_EQ(store.item_of(timeline[700].get()), opened);
  EXPECT_TRUE(vexl_log_item_get_open(opened));
  EXPECT_EQ(store.item_of(timeline[0].get()), nullptr);

  // An emptied log takes everything out in one change.
  changes.seen.clear();
  // Clearing a non-empty store emits one change that removes all 1500 items.
  store.show({});
  EXPECT_EQ(changes.seen, (std::vector<std::tuple<guint, guint, guint>>{{0, 1500, 0}}));
}

} // namespace
