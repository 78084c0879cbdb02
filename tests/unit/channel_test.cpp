// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/channel.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

bool pump_until(const std::function<bool()>& done) {
  const gint64 deadline = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
  while (!done() && g_get_monotonic_time() < deadline)
    g_main_context_iteration(nullptr, FALSE);
  return done();
}

} // namespace

TEST(Channel, WorkerResultsArriveOnTheMainLoopInOrderThenTheTaskEnds) {
  auto [sender, receiver] = vexl::make_channel<int>();
  std::vector<int> applied;
  const GThread* main_thread = g_thread_self();
  bool on_main_thread = true;
  const guint id = vexl::drain_on_main_loop<int>(std::move(receiver), [&](int value) {
    on_main_thread = on_main_thread && g_thread_self() == main_thread;
    applied.push_back(value);
  });
  std::thread([tx = std::move(sender)]() mutable {
    for (int i = 0; i < 100; ++i)
      tx.send(i);
  }).detach();
  ASSERT_TRUE(pump_until([&] { return applied.size() == 100; }));
  EXPECT_TRUE(on_main_thread);
  for (int i = 0; i < 100; ++i)
    ASSERT_EQ(applied[i], i);
  // With every sender gone the task removes itself.
  EXPECT_TRUE(pump_until([&] { return g_main_context_find_source_by_id(nullptr, id) == nullptr; }));
}

TEST(Channel, SendFailsOnceTheReceiverIsGoneAndTryRecvNeverWaits) {
  auto [sender, receiver] = vexl::make_channel<std::string>();
  EXPECT_FALSE(receiver.try_recv().has_value());
  EXPECT_FALSE(receiver.closed());
  EXPECT_TRUE(sender.send("a"));
  EXPECT_EQ(receiver.try_recv().value(), "a");
  { auto gone = std::move(receiver); }
  EXPECT_FALSE(sender.send("b"));
}

TEST(Channel, ClosedOnlyAfterQueuedValuesAreRead) {
  auto [sender, receiver] = vexl::make_channel<int>();
  {
    auto last = std::move(sender);
    last.send(7);
  }
  EXPECT_FALSE(receiver.closed());
  EXPECT_EQ(receiver.try_recv().value(), 7);
  EXPECT_TRUE(receiver.closed());
}
