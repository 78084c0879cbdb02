// SPDX-License-Identifier: GPL-3.0-or-later
// Draws one label's fields onto a cairo surface: shapes, bitmaps, text laid
// out with Pango and barcode drawings, each placed and turned as ZPL says.
#pragma once

#include "render/barcode.hpp"
#include "render/fonts.hpp"
#include "render/graphic.hpp"

#include <cairo.h>
#include <pango/pango.h>

#include <optional>
#include <string_view>
#include <vector>

namespace vexl::render {

enum class Orientation { Normal, Rotated, Inverted, Bottom }; // N, R (90° clockwise), I, B

std::optional<Orientation> orientation_from(char letter);

// Where a field goes. With ^FO (x, y) is the top-left corner of what is
// drawn, after turning; with ^FT it is the anchor: the baseline start of
// text, the bottom-left corner of anything else. A right-justified field
// (^FO and ^FT's third parameter, ^FW's second) ends at the origin instead:
// the corner or anchor is the one at the end of its reading direction.
struct Placement {
  int x = 0;
  int y = 0;
  bool typeset = false;
  bool right_justified = false;
  Orientation orientation = Orientation::Normal;
};

// reverse: the field inverts what lies under it (^FR, ^LR); white: a white
// shape (^GB…,W) that covers what lies under it.
struct Ink {
  bool reverse = false;
  bool white = false;
};

// ^FB: text wrapped into a block of lines.
struct FieldBlock {
  int width = 0;
  int max_lines = 1;
  int line_spacing = 0;
  char justification = 'L'; // L, C, R, J
  int hanging_indent = 0;
};

class Canvas {
public:
  struct Extent {
    int left, top, right, bottom; // dots on the image, right and bottom exclusive
  };

  // Borrows both for its lifetime.
  Canvas(cairo_t* cr, PangoContext* pango) : cr_(cr), pango_(pango) {}

  void box(const Placement& at, int width, int height, int thickness, int rounding, Ink ink);
  void ellipse(const Placement& at, int width, int height, int thickness, Ink ink);
  void diagonal(const Placement& at, int width, int height, int thickness, bool leans_right,
                Ink ink);
  void bitmap(const Placement& at, const Bitmap& bitmap, int scale_x, int scale_y, Ink ink);
  // Text is UTF-8 and is drawn as it stands: never read as markup.
  void text(const Placement& at, const FontMetrics& font, std::string_view text,
            const std::optional<FieldBlock>& block, Ink ink);
  void barcode(const Placement& at, const BarcodeDrawing& drawing, Ink ink);

  // The box of every field drawn so far, in order.
  const std::vector<Extent>& extents() const { return extents_; }

private:
  void record_extent(double width, double height);

  void begin(const Placement& at, double width, double height, double anchor_x, double anchor_y,
             Ink ink);
  void end();
  void barcode_marks(const BarcodeDrawing& drawing);
  void barcode_text(const TextItem& item);

  cairo_t* cr_;
  PangoContext* pango_;
  std::vector<Extent> extents_;
};

} // namespace vexl::render
