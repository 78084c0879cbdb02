// SPDX-License-Identifier: GPL-3.0-or-later
// Label preview: ZPL in, one image per label out, with the commands that
// could not be shown. No widgets: usable from tests and worker threads.
#pragma once

#include "base/error.hpp"

#include <cairo.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexl::render {

struct RenderOptions {
  int dpi = 203; // 203, 300 or 600
  // The printer's own print width and label length in dots, which ^PW and
  // ^LL override; 4 × 6 inches when not given.
  std::optional<int> print_width;
  std::optional<int> label_length;
  // A render that takes longer fails.
  std::chrono::milliseconds time_limit{2000};
};

struct SurfaceDestroy {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDestroy>;

// Where a field was drawn, in dots on the label: the box its drawing
// spans, turned as the label turns it. It may reach past the image, whose
// edges cut the field as the printer's would.
struct FieldBox {
  int left = 0;
  int top = 0;
  int right = 0;  // exclusive
  int bottom = 0; // exclusive
  bool operator==(const FieldBox&) const = default;
};

struct RenderedLabel {
  SurfacePtr image; // CAIRO_FORMAT_RGB24, one pixel per dot, white media, black marks
  // Each command skipped, with how often: "^MD ×1".
  std::vector<std::string> not_shown;
  // Every field drawn, in the order drawn.
  std::vector<FieldBox> fields;
};

// One image per ^XA … ^XZ, in order. Fails for an unsupported resolution,
// an oversized job and a render that runs past its time limit; everything
// else in the ZPL is drawn or listed.
Result<std::vector<RenderedLabel>> render(std::string_view zpl, const RenderOptions& options);

} // namespace vexl::render
