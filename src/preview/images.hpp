// SPDX-License-Identifier: GPL-3.0-or-later
// What a preview shows: the labels of one job drawn by the renderer, in a
// form that a texture can take without copying and that threads can share,
// and the cache that keeps recent ones. No widgets.
#pragma once

#include "base/error.hpp"
#include "render/render.hpp"

#include <glib.h>

#include <cstddef>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexl::preview {

// One label: 32-bit pixels in cairo's native order with every alpha byte
// opaque (GDK_MEMORY_DEFAULT, CAIRO_FORMAT_RGB24 and ARGB32 alike), one pixel
// per dot. The pixels never change once made, so any thread may read them.
struct LabelImage {
  std::shared_ptr<GBytes> pixels;
  int width = 0;
  int height = 0;
  int stride = 0;
  std::vector<std::string> not_shown; // "^MD ×1"
  std::vector<render::FieldBox> fields;
};

struct RenderedJob {
  std::vector<LabelImage> labels; // one per ^XA … ^XZ; may be empty
  int dpi = 203;
  std::size_t byte_size() const;
};
using JobPtr = std::shared_ptr<const RenderedJob>;

// The renderer's resolutions; any other is taken to the nearest of them.
int supported_dpi(long dpi);

// Draws `zpl` as the printer at `options` would. Runs on any thread.
Result<JobPtr> render_job(std::string_view zpl, const render::RenderOptions& options);

// Writes one label as a PNG file, replacing `path` only when complete.
Status write_png(const LabelImage& label, const std::string& path);

// A job is drawn again only when its bytes, resolution or media size differ.
struct PreviewKey {
  std::string digest; // SHA-256 of the ZPL bytes
  int dpi = 0;
  std::optional<int> print_width;
  std::optional<int> label_length;
  bool operator==(const PreviewKey&) const = default;
};
PreviewKey key_of(std::string_view zpl, const render::RenderOptions& options);

// The most recently used jobs, up to a budget of pixel bytes. A job larger
// than the whole budget is not kept.
class ImageCache {
public:
  explicit ImageCache(std::size_t budget_bytes) : budget_(budget_bytes) {}
  JobPtr find(const PreviewKey& key); // also marks it as just used
  void put(const PreviewKey& key, JobPtr job);
  std::size_t size() const { return entries_.size(); }
  std::size_t bytes() const { return bytes_; }

private:
  struct Entry {
    PreviewKey key;
    JobPtr job;
  };
  std::size_t budget_;
  std::size_t bytes_ = 0;
  std::list<Entry> entries_; // most recently used first
};

} // namespace vexl::preview
