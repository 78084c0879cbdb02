// SPDX-License-Identifier: GPL-3.0-or-later
// Memory that a large reply leaves behind. glibc keeps the pages of freed
// blocks in its arenas unless they sit at an arena's top, so a reply of a few
// megabytes, decoded and dropped, would stay resident for good.
#pragma once

namespace vexl::memory {

// GLib before 2.76 keeps the blocks it frees in its slice allocator's caches
// for good: a D-Bus reply of 20,000 entries, parsed into 140,000 small values,
// left over 20 MiB resident after it was dropped. The allocator reads
// G_SLICE once, before main runs, so when the loaded GLib is older and
// G_SLICE is not set, this starts the program again with
// G_SLICE=always-malloc (same process, same arguments); it returns when there
// is nothing to do or the restart failed.
void start_with_malloc_slices(char** argv);

// Hands the whole free pages of every arena back to the system. It walks
// every arena, taking each one's lock in turn: for workers, after they have
// freed a large reply, never for the main loop.
void give_back_freed();

} // namespace vexl::memory
