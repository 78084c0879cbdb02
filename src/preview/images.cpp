// SPDX-License-Identifier: GPL-3.0-or-later
#include "preview/images.hpp"

#include "base/files.hpp"

#include <cairo.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>

namespace vexl::preview {
namespace {

// Cairo leaves the unused byte of an RGB24 pixel undefined; a texture reads
// it as alpha.
void make_opaque(cairo_surface_t* surface) {
  // Cairo needs a flush before its pixels are touched directly, and mark_dirty afterwards.
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  for (int y = 0; y < height; ++y) {
    // Rows are stride bytes apart, which may be more than width × 4. The offset is widened before
    // the multiply so that tall images do not overflow int.
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < width; ++x)
      row[x] |= 0xff000000u;
  }
  cairo_surface_mark_dirty(surface);
}

// The pixels stay where cairo drew them; the bytes own the surface.
LabelImage image_of(render::RenderedLabel label) {
  // The surface is taken from the label's owner. From here its only owner is the GBytes, whose
  // free function destroys it.
  cairo_surface_t* surface = label.image.release();
  make_opaque(surface);
  LabelImage image;
  image.width = cairo_image_surface_get_width(surface);
  image.height = cairo_image_surface_get_height(surface);
  image.stride = cairo_image_surface_get_stride(surface);
  // Stride × height, the same count that byte_size adds up for the cache.
  const std::size_t size = static_cast<std::size_t>(image.stride) * image.height;
  // The GBytes points straight at cairo's pixels without a copy. When the last reference goes,
  // g_bytes_unref runs the free function, and that destroys the surface.
  image.pixels.reset(
      g_bytes_new_with_free_func(
          cairo_image_surface_get_data(surface), size,
          [](gpointer data) { cairo_surface_destroy(static_cast<cairo_surface_t*>(data)); },
          surface),
      g_bytes_unref);
  image.not_shown = std::move(label.not_shown);
  image.fields = std::move(label.fields);
  return image;
}

cairo_status_t write_to_fd(void* closure, const unsigned char* data, unsigned int length) {
  // The closure is the address of the fd that write_png's lambda was given.
  const int fd = *static_cast<int*>(closure);
  const Status written =
      files::write_all(fd, std::string_view(reinterpret_cast<const char*>(data), length));
  // One failed write makes cairo stop encoding with a write error.
  return written ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

} // namespace

std::size_t RenderedJob::byte_size() const {
  std::size_t total = 0;
  for (const auto& label : labels)
    total += static_cast<std::size_t>(label.stride) * label.height;
  return total;
}

int supported_dpi(long dpi) {
  // min_element keeps the first of equal distances, so a tie goes to the lower resolution: 450 is
  // 150 from both 300 and 600 and gives 300; 250 gives 203.
  constexpr std::array kResolutions{203, 300, 600};
  return *std::min_element(kResolutions.begin(), kResolutions.end(),
                           [dpi](int a, int b) { return std::labs(a - dpi) < std::labs(b - dpi); });
}

Result<JobPtr> render_job(std::string_view zpl, const render::RenderOptions& options) {
  auto labels = render::render(zpl, options);
  // A render error is passed on as it is, and no job is made.
  if (!labels)
    return std::unexpected(std::move(labels.error()));
  auto job = std::make_shared<RenderedJob>();
  job->dpi = options.dpi;
  for (auto& label : *labels)
    job->labels.push_back(image_of(std::move(label)));
  return job;
}

Status write_png(const LabelImage& label, const std::string& path) {
  return files::replace_file(path, [&label](int fd) -> Status {
    gsize size = 0;
    auto* data =
        static_cast<unsigned char*>(const_cast<void*>(g_bytes_get_data(label.pixels.get(), &size)));
    // Our own read-only view of the pixels: nothing else touches it.
    cairo_surface_t* view = cairo_image_surface_create_for_data(
        data, CAIRO_FORMAT_RGB24, label.width, label.height, label.stride);
    // The PNG streams through write_to_fd into the fd that replace_file provides.
    const cairo_status_t status = cairo_surface_write_to_png_stream(view, write_to_fd, &fd);
    cairo_surface_destroy(view);
    if (status != CAIRO_STATUS_SUCCESS)
      return fail(fmt::format("encode PNG: {}", cairo_status_to_string(status)));
    return {};
  });
}

PreviewKey key_of(std::string_view zpl, const render::RenderOptions& options) {
  // The digest is a hex string that is copied into the key and then freed. Of the options, only
  // dpi and the two media sizes join it.
  gchar* digest = g_compute_checksum_for_data(
      G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(zpl.data()), zpl.size());
  PreviewKey key{digest, options.dpi, options.print_width, options.label_length};
  g_free(digest);
  return key;
}

JobPtr ImageCache::find(const PreviewKey& key) {
  const auto found = std::find_if(entries_.begin(), entries_.end(),
                                  [&](const Entry& entry) { return entry.key == key; });
  if (found == entries_.end())
    return nullptr;
  // splice moves the entry to the front without invalidating `found`, so it is still used for the
  // return.
  entries_.splice(entries_.begin(), entries_, found);
  return found->job;
}

void ImageCache::put(const PreviewKey& key, JobPtr job) {
  // A null job or a key already held is not added. find also marks an existing entry as just used.
  if (!job || find(key))
    return;
  const std::size_t size = job->byte_size();
  // Without this check, the loop below would evict everything and still go over the budget.
  if (size > budget_)
    return;
  // Entries are evicted from the back, the least recently used. With a budget of 64 MiB, 60 MiB
  // held and a new 8 MiB job, eviction goes on until at most 56 MiB remain.
  while (!entries_.empty() && bytes_ + size > budget_) {
    bytes_ -= entries_.back().job->byte_size();
    entries_.pop_back();
  }
  entries_.push_front({key, std::move(job)});
  bytes_ += size;
}

} // namespace vexl::preview
