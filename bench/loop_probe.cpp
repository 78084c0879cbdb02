// SPDX-License-Identifier: GPL-3.0-or-later
// Loaded into the panel with LD_PRELOAD by the benchmarks. A timer on the main
// context turns every few milliseconds and keeps, in a file the benchmark maps,
// the longest time the main loop went between two of its turns:
//
//   VEXL_LOOP_PROBE=FILE  the file (made 16 bytes long): two native 64-bit
//                         integers, the monotonic time of the last turn and the
//                         longest gap between turns since the benchmark last
//                         wrote 0 there, both in microseconds.
//
// Nothing stands between it and the main loop: a D-Bus round trip also waits
// for GDBus's one worker thread, which parses every message the process
// receives, so a reply of many megabytes delays the round trips of others
// while the main loop itself is free.
#include <glib.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr guint kPeriodMs = 2;

struct Slot {
  std::atomic<std::int64_t> last_turn;
  std::atomic<std::int64_t> longest_gap;
};
static_assert(sizeof(Slot) == 16);

Slot* slot = nullptr;

gboolean turn(gpointer) {
  const std::int64_t now = g_get_monotonic_time();
  const std::int64_t gap = now - slot->last_turn.load(std::memory_order_relaxed);
  if (gap > slot->longest_gap.load(std::memory_order_relaxed))
    slot->longest_gap.store(gap, std::memory_order_relaxed);
  slot->last_turn.store(now, std::memory_order_relaxed);
  return G_SOURCE_CONTINUE;
}

__attribute__((constructor)) void start_probe() {
  const char* path = std::getenv("VEXL_LOOP_PROBE");
  if (path == nullptr)
    return;
  const int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0 || ftruncate(fd, sizeof(Slot)) != 0)
    return;
  void* mapped = mmap(nullptr, sizeof(Slot), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (mapped == MAP_FAILED)
    return;
  slot = static_cast<Slot*>(mapped);
  slot->last_turn.store(g_get_monotonic_time());
  // Above the frame clock and every idle: a turn waits only for what holds
  // the loop.
  g_timeout_add_full(G_PRIORITY_HIGH, kPeriodMs, turn, nullptr, nullptr);
}

} // namespace
