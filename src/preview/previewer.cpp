// SPDX-License-Identifier: GPL-3.0-or-later
#include "preview/previewer.hpp"

#include "base/channel.hpp"

#include <malloc.h>

#include <thread>
#include <tuple>
#include <utility>

namespace vexl::preview {

bool Previewer::KeyLess::operator()(const PreviewKey& a, const PreviewKey& b) const {
  return std::tie(a.digest, a.dpi, a.print_width, a.label_length) <
         std::tie(b.digest, b.dpi, b.print_width, b.label_length);
}

void Previewer::request(std::string zpl, const render::RenderOptions& options, RenderDone done) {
  PreviewKey key = key_of(zpl, options);
  if (JobPtr cached = cache_.find(key)) {
    done(cached);
    return;
  }
  auto [waiting, first] = waiting_.try_emplace(key);
  waiting->second.push_back(std::move(done));
  if (!first)
    return; // drawn already or about to be
  queue_.emplace_back(std::move(key), Pending{std::move(zpl), options});
  start_next();
}

void Previewer::start_next() {
  while (running_ < limits_.workers && !queue_.empty()) {
    auto [key, job] = std::move(queue_.front());
    queue_.pop_front();
    start(std::move(key), std::move(job));
  }
}

namespace {

// A label's pixels are megabytes. malloc maps a block that large on its own
// and unmaps it when freed, but once one is freed it raises that threshold to
// the block's size, and the next labels come from the arenas of the threads
// that drew them, which keep tens of megabytes each after the previews are
// gone. A fixed threshold keeps every label mapped on its own.
void map_labels_on_their_own() {
  static const bool done = [] { return mallopt(M_MMAP_THRESHOLD, 1 << 20) == 1; }();
  (void)done;
}

} // namespace

void Previewer::start(PreviewKey key, Pending job) {
  map_labels_on_their_own();
  ++running_;
  ++started_;
  auto [sender, receiver] = make_channel<Result<JobPtr>>();
  drain_on_main_loop<Result<JobPtr>>(
      std::move(receiver), [self = std::weak_ptr<Previewer*>(self_), key](Result<JobPtr> result) {
        if (const auto alive = self.lock())
          (*alive)->finish(key, result);
      });
  std::thread([job = std::move(job), sender = std::move(sender)]() mutable {
    sender.send(render_job(job.zpl, job.options));
  }).detach();
}

void Previewer::finish(const PreviewKey& key, const Result<JobPtr>& result) {
  --running_;
  if (result)
    cache_.put(key, *result);
  std::vector<RenderDone> callbacks;
  if (auto found = waiting_.find(key); found != waiting_.end()) {
    callbacks = std::move(found->second);
    waiting_.erase(found);
  }
  start_next();
  for (auto& done : callbacks)
    done(result);
}

Previewer& previewer() {
  static Previewer* shared = new Previewer(); // never destroyed: workers may outlive main()
  return *shared;
}

} // namespace vexl::preview
