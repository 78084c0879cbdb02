// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/memory.hpp"

#include <glib.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <unistd.h>

#include <atomic>
#include <system_error>
#include <thread>

namespace vexl::memory {
namespace {

// Long enough for the reply's caller to have let go of it.
constexpr guint kDelayMs = 250;

std::atomic<bool> pending{false};

void trim_on_worker() {
  try {
    std::thread([] {
      pending = false;
#if defined(__GLIBC__)
      malloc_trim(0);
#endif
    }).detach();
  } catch (const std::system_error&) {
    pending = false; // no thread to spare: the pages stay, nothing else is lost
  }
}

} // namespace

void start_with_malloc_slices(char** argv) {
  if (glib_check_version(2, 76, 0) == nullptr || g_getenv("G_SLICE") != nullptr)
    return;
  // The program's own file by its name, so that the process keeps its name
  // (an exec of /proc/self/exe would call it "exe" in every process list).
  // A file replaced since the start is left alone.
  gchar* self = g_file_read_link("/proc/self/exe", nullptr);
  if (self == nullptr)
    return;
  if (!g_str_has_suffix(self, " (deleted)")) {
    g_setenv("G_SLICE", "always-malloc", TRUE);
    execv(self, argv);
    g_unsetenv("G_SLICE");
  }
  // Still here: the slices stay as they were, and so does the panel.
  g_free(self);
}

void give_back_freed_soon() {
  if (pending.exchange(true))
    return;
  g_timeout_add_once(kDelayMs, [](gpointer) { trim_on_worker(); }, nullptr);
}

} // namespace vexl::memory
