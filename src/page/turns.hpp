// SPDX-License-Identifier: GPL-3.0-or-later
// Long lists built a few rows at a time: each batch is followed by a frame
// that lays out only its own rows, so the window keeps answering.
#pragma once

#include <glib.h>

#include <cstddef>
#include <functional>

namespace vexl::page {

// Rows of a long list (printers, demo labels) built in one turn of the main
// loop. A row with its buttons takes a few milliseconds to build and lay
// out: hundreds built at once held the window for seconds.
inline constexpr std::size_t kRowsPerTurn = 10;

// Runs `step` at once, then once per idle turn of the main loop, until it
// returns false. When `source` is given it holds the idle source while steps
// remain and 0 once they are done: its owner removes the source when it goes
// away (`g_clear_handle_id`), before `source` itself goes. Without `source`,
// `step` must end by itself once what it fills has gone.
void run_in_turns(std::function<bool()> step, guint* source = nullptr);

} // namespace vexl::page
