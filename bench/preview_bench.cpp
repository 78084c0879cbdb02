// SPDX-License-Identifier: GPL-3.0-or-later
// What a preview costs the main loop: asking the previewer for a logged job
// of 16 KB (its digest, the cache lookup, the hand-over to a worker) with
// and without the job in the cache, and making the texture the window shows
// from a drawn 4 × 6 in label. The drawing itself runs on a worker and is
// timed by render-bench.
#include "preview/images.hpp"
#include "preview/previewer.hpp"

#include <fmt/format.h>
#include <gdk/gdk.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// A logged job as the agent keeps it: 16 KB of text fields.
std::string logged_job(int variant) {
  std::string zpl = "^XA^CI28\n";
  for (int i = 0; zpl.size() < 16 * 1024 - 64; ++i)
    zpl += fmt::format("^FO20,{}^A0N,24,24^FDInventory line {:04d} bin A-{:02d}^FS\n",
                       20 + 30 * (i % 38), i + variant, i % 97);
  return zpl + "^XZ\n";
}

void wait_for(const bool& done) {
  while (!done)
    g_main_context_iteration(nullptr, TRUE);
}

struct Figures {
  std::vector<double> times;
  void print(const char* what) {
    std::sort(times.begin(), times.end());
    fmt::print("{:<34} median {:.3f} ms, max {:.3f} ms over {} runs\n", what,
               times[times.size() / 2], times.back(), times.size());
  }
};

} // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  vexl::preview::Previewer previewer;
  Figures ask_new, ask_cached, texture;
  for (int run = 0; run < runs; ++run) {
    const std::string zpl = logged_job(run);
    bool done = false;
    vexl::preview::JobPtr job;
    const auto keep = [&](const vexl::Result<vexl::preview::JobPtr>& result) {
      done = true;
      if (result)
        job = *result;
    };
    auto start = Clock::now();
    previewer.request(zpl, {.dpi = 203}, keep);
    ask_new.times.push_back(milliseconds(Clock::now() - start));
    wait_for(done);
    if (!job)
      return 1;

    done = false;
    start = Clock::now();
    previewer.request(zpl, {.dpi = 203}, keep);
    ask_cached.times.push_back(milliseconds(Clock::now() - start));

    const auto& label = job->labels.front();
    start = Clock::now();
    GdkTexture* made = gdk_memory_texture_new(label.width, label.height, GDK_MEMORY_DEFAULT,
                                              label.pixels.get(), label.stride);
    texture.times.push_back(milliseconds(Clock::now() - start));
    g_object_unref(made);
  }
  ask_new.print("ask for a new 16 KB job:");
  ask_cached.print("ask for a cached 16 KB job:");
  texture.print("texture of a 4x6 in label:");
  return 0;
}
