// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/memory.hpp"

#include <glib.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <unistd.h>

namespace vexl::memory {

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

void give_back_freed() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

} // namespace vexl::memory
