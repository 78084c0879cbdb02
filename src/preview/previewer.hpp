// SPDX-License-Identifier: GPL-3.0-or-later
// Where previews are drawn: on worker threads, never on the main loop, with
// the results of recent jobs kept. Main thread only; one per process.
#pragma once

#include "preview/images.hpp"

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vexl::preview {

using RenderDone = std::function<void(const Result<JobPtr>&)>;

class Previewer {
public:
  struct Limits {
    std::size_t cache_bytes = 64u << 20; // sixteen 4 × 6 in labels at 203 dpi
    std::size_t workers = 2; // renders running at once; the rest wait their turn
  };
  Previewer() : Previewer(Limits{}) {}
  explicit Previewer(Limits limits) : limits_(limits), cache_(limits.cache_bytes) {}
  Previewer(const Previewer&) = delete;
  Previewer& operator=(const Previewer&) = delete;

  // Calls `done` on the main loop with the drawn job: at once when the job
  // is cached, else when a worker has drawn it. Asking for a job that is
  // being drawn waits for that render rather than starting another. A failed
  // render is not kept: asking again draws again.
  void request(std::string zpl, const render::RenderOptions& options, RenderDone done);

  // How many renders were started; for tests and the benchmark.
  std::size_t renders_started() const { return started_; }
  std::size_t running() const { return running_; }
  const ImageCache& cache() const { return cache_; }

private:
  struct Pending {
    std::string zpl;
    render::RenderOptions options;
  };
  struct KeyLess {
    bool operator()(const PreviewKey& a, const PreviewKey& b) const;
  };

  void start_next();
  void start(PreviewKey key, Pending job);
  void finish(const PreviewKey& key, const Result<JobPtr>& result);

  Limits limits_;
  ImageCache cache_;
  std::map<PreviewKey, std::vector<RenderDone>, KeyLess> waiting_; // queued or running
  std::deque<std::pair<PreviewKey, Pending>> queue_;
  std::size_t running_ = 0;
  std::size_t started_ = 0;
  // Results that come back after the previewer is gone are dropped.
  std::shared_ptr<Previewer*> self_ = std::make_shared<Previewer*>(this);
};

// The panel's previewer.
Previewer& previewer();

} // namespace vexl::preview
