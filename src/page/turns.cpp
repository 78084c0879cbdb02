// SPDX-License-Identifier: GPL-3.0-or-later
#include "page/turns.hpp"

#include <utility>

namespace vexl::page {
namespace {

// Lives on the heap as the idle source's data and is freed by its destroy notify; `source` points
// into the owner.
struct Turns {
  std::function<bool()> step;
  guint* source;
};

} // namespace

void run_in_turns(std::function<bool()> step, guint* source) {
  // Removes an earlier run that used the same slot, so only one run fills it.
  if (source != nullptr)
    g_clear_handle_id(source, g_source_remove);
  // The first step runs synchronously; if it already finishes, no source is made and `*source`
  // stays 0.
  if (!step())
    return;
  const guint id = g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean {
        auto* turns = static_cast<Turns*>(data);
        if (turns->step())
          return G_SOURCE_CONTINUE;
        // Zeroed before removal so the owner does not remove a finished source later.
        if (turns->source != nullptr)
          *turns->source = 0;
        return G_SOURCE_REMOVE;
      },
      new Turns{std::move(step), source}, [](gpointer data) { delete static_cast<Turns*>(data); });
  if (source != nullptr)
    *source = id;
}

} // namespace vexl::page
