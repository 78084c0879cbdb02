// SPDX-License-Identifier: GPL-3.0-or-later
// The operations of one widget: superseded by a newer request, ended with
// the widget.
#include "base/cancellable.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Cancellable, ANewerRequestCancelsTheOlderOnesOnly) {
  vexl::Cancellable operations;
  vexl::Ref<GCancellable> older = vexl::share_ref(operations.get());
  vexl::Ref<GCancellable> newer = vexl::share_ref(operations.renew());
  EXPECT_TRUE(g_cancellable_is_cancelled(older.get()));
  EXPECT_FALSE(g_cancellable_is_cancelled(newer.get()));
  EXPECT_EQ(operations.get(), newer.get());
}

// A refresh asked for while the widget goes away must not start operations
// whose answers would find it gone.
TEST(Cancellable, OnceCancelledEveryLaterRequestIsCancelledToo) {
  vexl::Cancellable operations;
  operations.cancel();
  EXPECT_TRUE(operations.cancelled());
  EXPECT_TRUE(g_cancellable_is_cancelled(operations.renew()));
  EXPECT_TRUE(g_cancellable_is_cancelled(operations.get()));
}

} // namespace
