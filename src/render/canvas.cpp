// SPDX-License-Identifier: GPL-3.0-or-later
#include "render/canvas.hpp"

#include "base/gobj.hpp"

#include <pango/pangocairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <utility>

namespace vexl::render {

namespace {

// Where the baseline sits in a character cell, from its top. Capitals fill
// the cell above it and descenders the part below.
constexpr double kBaselineRatio = 0.78;
// Above this size glyphs are filled as paths: cairo would otherwise cache a
// mask image for each glyph as large as the glyph.
constexpr double kLargestCachedGlyph = 256;

struct DescriptionFree {
  void operator()(PangoFontDescription* d) const { pango_font_description_free(d); }
};
using DescriptionPtr = std::unique_ptr<PangoFontDescription, DescriptionFree>;

struct SurfaceFree {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct PatternFree {
  void operator()(cairo_pattern_t* p) const { cairo_pattern_destroy(p); }
};
struct IterFree {
  void operator()(PangoLayoutIter* i) const { pango_layout_iter_free(i); }
};

// How a font is drawn: its family, size and horizontal stretch.
struct TextLook {
  DescriptionPtr description;
  double x_scale = 1;
  double cell = 0;
  double baseline = 0;
};

DescriptionPtr describe(const char* families, PangoWeight weight, PangoStretch stretch, double em) {
  DescriptionPtr description(pango_font_description_new());
  pango_font_description_set_family(description.get(), families);
  pango_font_description_set_weight(description.get(), weight);
  pango_font_description_set_stretch(description.get(), stretch);
  pango_font_description_set_absolute_size(description.get(), em * PANGO_SCALE);
  return description;
}

// A monospaced face's advance at this size, to stretch it to a cell's.
double natural_advance(PangoContext* pango, const PangoFontDescription* description) {
  PangoFontMetrics* metrics = pango_context_get_metrics(pango, description, nullptr);
  const double advance = pango_font_metrics_get_approximate_char_width(metrics);
  pango_font_metrics_unref(metrics);
  return advance / PANGO_SCALE;
}

TextLook look_for(PangoContext* pango, const FontMetrics& font) {
  TextLook look;
  look.cell = font.cell_height;
  look.baseline = std::round(kBaselineRatio * font.cell_height);
  if (font.scalable) {
    look.description =
        describe(kScalableFamilies, PANGO_WEIGHT_BOLD, PANGO_STRETCH_CONDENSED, font.cell_height);
    look.x_scale = static_cast<double>(font.width) / font.cell_height;
  } else {
    look.description =
        describe(kBitmapFamilies, PANGO_WEIGHT_NORMAL, PANGO_STRETCH_NORMAL, font.cell_height);
    const double natural = natural_advance(pango, look.description.get());
    look.x_scale = natural > 0 ? font.advance / natural : 1;
  }
  return look;
}

// Pango takes valid UTF-8 without NUL bytes; GLib turns anything else,
// NUL included, into U+FFFD.
std::string valid_text(std::string_view text) {
  return take_string(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
}

// A layout of plain text in this font, without ligatures: the printer
// draws "fi" as two letters.
Ref<PangoLayout> plain_layout(PangoContext* pango, const PangoFontDescription* description,
                              std::string_view text) {
  auto layout = adopt_ref(pango_layout_new(pango));
  pango_layout_set_font_description(layout.get(), description);
  PangoAttrList* attributes = pango_attr_list_new();
  pango_attr_list_insert(attributes, pango_attr_font_features_new("liga=0,clig=0,dlig=0"));
  pango_layout_set_attributes(layout.get(), attributes);
  pango_attr_list_unref(attributes);
  const std::string shown = valid_text(text);
  pango_layout_set_text(layout.get(), shown.data(), static_cast<int>(shown.size()));
  return layout;
}

// ^FB's own escapes: "\&" breaks the line, "\\" is one backslash.
std::string block_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '&' || text[i + 1] == '\\')) {
      out += text[i + 1] == '&' ? '\n' : '\\';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Dots in the unstretched layout as Pango units; a very narrow font makes
// them many.
int pango_units(double dots, double x_scale) {
  constexpr double kLargest = 1 << 30;
  return static_cast<int>(std::clamp(dots / x_scale * PANGO_SCALE, -kLargest, kLargest));
}

// A block of width 0 breaks lines only where the text says so.
void configure_block(PangoLayout* layout, const FieldBlock& block, double x_scale) {
  if (block.width > 0) {
    pango_layout_set_width(layout, pango_units(block.width, x_scale));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  }
  pango_layout_set_indent(layout, pango_units(-block.hanging_indent, x_scale));
  switch (block.justification) {
  case 'C':
    pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
    break;
  case 'R':
    pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT);
    break;
  case 'J':
    pango_layout_set_justify(layout, TRUE);
    break;
  default:
    break;
  }
}

void rounded_rectangle(cairo_t* cr, double x, double y, double w, double h, double radius) {
  radius = std::min({radius, w / 2, h / 2});
  if (radius <= 0) {
    cairo_rectangle(cr, x, y, w, h);
    return;
  }
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - radius, y + radius, radius, -M_PI / 2, 0);
  cairo_arc(cr, x + w - radius, y + h - radius, radius, 0, M_PI / 2);
  cairo_arc(cr, x + radius, y + h - radius, radius, M_PI / 2, M_PI);
  cairo_arc(cr, x + radius, y + radius, radius, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

void ellipse_path(cairo_t* cr, double cx, double cy, double rx, double ry) {
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_scale(cr, rx, ry);
  cairo_new_sub_path(cr);
  cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
  cairo_restore(cr);
}

std::uint8_t reversed_bits(std::uint8_t byte) {
  byte = static_cast<std::uint8_t>((byte & 0xF0) >> 4 | (byte & 0x0F) << 4);
  byte = static_cast<std::uint8_t>((byte & 0xCC) >> 2 | (byte & 0x33) << 2);
  return static_cast<std::uint8_t>((byte & 0xAA) >> 1 | (byte & 0x55) << 1);
}

// cairo's A1 format keeps the leftmost dot in the lowest bit on little-endian
// machines; ZPL keeps it in the highest.
std::unique_ptr<cairo_surface_t, SurfaceFree> mask_for(const Bitmap& bitmap) {
  constexpr int kLargestSide = 32767;
  const int rows = std::min(bitmap.rows, kLargestSide);
  std::unique_ptr<cairo_surface_t, SurfaceFree> mask(
      cairo_image_surface_create(CAIRO_FORMAT_A1, bitmap.width(), rows));
  if (cairo_surface_status(mask.get()) != CAIRO_STATUS_SUCCESS)
    return nullptr;
  cairo_surface_flush(mask.get());
  unsigned char* data = cairo_image_surface_get_data(mask.get());
  const int stride = cairo_image_surface_get_stride(mask.get());
  for (int y = 0; y < rows; ++y) {
    const std::uint8_t* source = &bitmap.bits[static_cast<std::size_t>(y) * bitmap.row_bytes];
    unsigned char* target = data + static_cast<std::size_t>(y) * stride;
    for (int x = 0; x < bitmap.row_bytes; ++x)
      target[x] = G_BYTE_ORDER == G_LITTLE_ENDIAN ? reversed_bits(source[x]) : source[x];
  }
  cairo_surface_mark_dirty(mask.get());
  return mask;
}

double angle_of(Orientation orientation) {
  switch (orientation) {
  case Orientation::Rotated:
    return M_PI / 2;
  case Orientation::Inverted:
    return M_PI;
  case Orientation::Bottom:
    return 3 * M_PI / 2;
  default:
    return 0;
  }
}

// A point of the unturned drawing after turning about its origin.
std::array<double, 2> turned(Orientation orientation, double u, double v) {
  switch (orientation) {
  case Orientation::Rotated:
    return {-v, u};
  case Orientation::Inverted:
    return {-u, -v};
  case Orientation::Bottom:
    return {v, -u};
  default:
    return {u, v};
  }
}

} // namespace

std::optional<Orientation> orientation_from(char letter) {
  switch (letter) {
  case 'N':
    return Orientation::Normal;
  case 'R':
    return Orientation::Rotated;
  case 'I':
    return Orientation::Inverted;
  case 'B':
    return Orientation::Bottom;
  default:
    return std::nullopt;
  }
}

// Sets up the ink and a frame in which the field draws itself unturned from
// (0, 0), `width` × `height` dots, with its anchor for ^FT at (anchor_x, anchor_y).
void Canvas::begin(const Placement& at, double width, double height, double anchor_x,
                   double anchor_y, Ink ink) {
  cairo_save(cr_);
  cairo_new_path(cr_);
  if (ink.reverse) {
    cairo_set_source_rgb(cr_, 1, 1, 1);
    cairo_set_operator(cr_, CAIRO_OPERATOR_DIFFERENCE);
  } else {
    const double level = ink.white ? 1 : 0;
    cairo_set_source_rgb(cr_, level, level, level);
  }
  double shift_x = 0, shift_y = 0;
  if (at.typeset) {
    const auto [ax, ay] = turned(at.orientation, anchor_x, anchor_y);
    shift_x = -ax;
    shift_y = -ay;
  } else {
    // The turned drawing's top-left corner goes to the origin.
    const auto a = turned(at.orientation, width, 0), b = turned(at.orientation, 0, height),
               c = turned(at.orientation, width, height);
    shift_x = -std::min({0.0, a[0], b[0], c[0]});
    shift_y = -std::min({0.0, a[1], b[1], c[1]});
  }
  if (at.right_justified) {
    // Whole dots: the field's marks land on the same dots as unjustified.
    const auto [ex, ey] = turned(at.orientation, std::round(width), 0);
    shift_x -= ex;
    shift_y -= ey;
  }
  cairo_translate(cr_, at.x + shift_x, at.y + shift_y);
  cairo_rotate(cr_, angle_of(at.orientation));
  record_extent(width, height);
}

// Each drawing spans (0, 0) to (width, height) once placed and turned.
void Canvas::record_extent(double width, double height) {
  double left = HUGE_VAL, top = HUGE_VAL, right = -HUGE_VAL, bottom = -HUGE_VAL;
  for (const auto& [cx, cy] : {std::pair{0.0, 0.0}, {width, 0.0}, {0.0, height}, {width, height}}) {
    double x = cx, y = cy;
    cairo_user_to_device(cr_, &x, &y);
    left = std::min(left, x);
    top = std::min(top, y);
    right = std::max(right, x);
    bottom = std::max(bottom, y);
  }
  // Positions are bounded by the printer's limits, sizes by the label's:
  // the box fits an int with room to spare, but a NaN must not reach a cast.
  const auto dots = [](double v) {
    return std::isfinite(v) ? static_cast<int>(std::clamp(std::round(v), -1e6, 1e6)) : 0;
  };
  extents_.push_back({dots(left), dots(top), dots(right), dots(bottom)});
}

void Canvas::end() {
  cairo_restore(cr_);
}

void Canvas::box(const Placement& at, int width, int height, int thickness, int rounding, Ink ink) {
  begin(at, width, height, 0, height, ink);
  cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD);
  // Rounding 8 turns the shorter side into a half circle.
  const double radius = rounding * std::min(width, height) / 16.0;
  rounded_rectangle(cr_, 0, 0, width, height, radius);
  if (2 * thickness < width && 2 * thickness < height)
    rounded_rectangle(cr_, thickness, thickness, width - 2 * thickness, height - 2 * thickness,
                      std::max(0.0, radius - thickness));
  cairo_fill(cr_);
  end();
}

void Canvas::ellipse(const Placement& at, int width, int height, int thickness, Ink ink) {
  begin(at, width, height, 0, height, ink);
  cairo_set_antialias(cr_, CAIRO_ANTIALIAS_DEFAULT);
  cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD);
  ellipse_path(cr_, width / 2.0, height / 2.0, width / 2.0, height / 2.0);
  if (2 * thickness < width && 2 * thickness < height)
    ellipse_path(cr_, width / 2.0, height / 2.0, width / 2.0 - thickness, height / 2.0 - thickness);
  cairo_fill(cr_);
  end();
}

void Canvas::diagonal(const Placement& at, int width, int height, int thickness, bool leans_right,
                      Ink ink) {
  begin(at, width, height, 0, height, ink);
  cairo_set_antialias(cr_, CAIRO_ANTIALIAS_DEFAULT);
  // The thickness is measured across the line's shorter extent: a steep
  // line is `thickness` dots wide on each row, a shallow one `thickness`
  // dots high in each column; either way the band runs corner to corner.
  const double low = leans_right ? height : 0, high = leans_right ? 0 : height;
  if (height >= width) {
    cairo_move_to(cr_, 0, low);
    cairo_line_to(cr_, thickness, low);
    cairo_line_to(cr_, width, high);
    cairo_line_to(cr_, width - thickness, high);
  } else {
    const double toward_high = leans_right ? thickness : -thickness;
    cairo_move_to(cr_, 0, low);
    cairo_line_to(cr_, 0, low - toward_high);
    cairo_line_to(cr_, width, high);
    cairo_line_to(cr_, width, high + toward_high);
  }
  cairo_close_path(cr_);
  cairo_fill(cr_);
  end();
}

void Canvas::bitmap(const Placement& at, const Bitmap& bitmap, int scale_x, int scale_y, Ink ink) {
  const auto mask = mask_for(bitmap);
  if (!mask)
    return;
  const int rows = cairo_image_surface_get_height(mask.get());
  begin(at, bitmap.width() * scale_x, rows * scale_y, 0, rows * scale_y, ink);
  cairo_scale(cr_, scale_x, scale_y);
  std::unique_ptr<cairo_pattern_t, PatternFree> pattern(
      cairo_pattern_create_for_surface(mask.get()));
  cairo_pattern_set_filter(pattern.get(), CAIRO_FILTER_NEAREST);
  cairo_mask(cr_, pattern.get());
  end();
}

void Canvas::text(const Placement& at, const FontMetrics& font, std::string_view text,
                  const std::optional<FieldBlock>& block, Ink ink) {
  const TextLook look = look_for(pango_, font);
  const auto layout =
      plain_layout(pango_, look.description.get(), block ? block_text(text) : std::string(text));
  if (block)
    configure_block(layout.get(), *block, look.x_scale);
  else
    pango_layout_set_single_paragraph_mode(layout.get(), TRUE);

  // Lines past the block's last one are printed over it, as the printer does.
  const int last_line = block ? block->max_lines - 1 : 0;
  const double pitch = look.cell + (block ? block->line_spacing : 0);
  PangoRectangle logical;
  pango_layout_get_extents(layout.get(), nullptr, &logical);
  const double width = block && block->width > 0
                           ? block->width
                           : std::max(1.0, logical.width / double(PANGO_SCALE) * look.x_scale);
  const double height = std::max(1.0, look.cell + last_line * pitch);
  begin(at, width, height, 0, last_line * pitch + look.baseline, ink);
  cairo_set_antialias(cr_, CAIRO_ANTIALIAS_DEFAULT);
  cairo_scale(cr_, look.x_scale, 1);

  const bool as_paths = look.cell * std::max(1.0, look.x_scale) > kLargestCachedGlyph;
  std::unique_ptr<PangoLayoutIter, IterFree> iter(pango_layout_get_iter(layout.get()));
  int index = 0;
  do {
    PangoLayoutLine* line = pango_layout_iter_get_line_readonly(iter.get());
    PangoRectangle line_logical;
    pango_layout_iter_get_line_extents(iter.get(), nullptr, &line_logical);
    cairo_move_to(cr_, line_logical.x / double(PANGO_SCALE),
                  look.baseline + std::min(index, last_line) * pitch);
    if (as_paths)
      pango_cairo_layout_line_path(cr_, line);
    else
      pango_cairo_show_layout_line(cr_, line);
    ++index;
  } while (pango_layout_iter_next_line(iter.get()));
  if (as_paths)
    cairo_fill(cr_);
  end();
}

void Canvas::barcode(const Placement& at, const BarcodeDrawing& drawing, Ink ink) {
  int bars_bottom = 0;
  for (const Rect& bar : drawing.bars)
    bars_bottom = std::max(bars_bottom, bar.y + bar.h);
  if (drawing.bars.empty())
    bars_bottom = drawing.height;
  begin(at, drawing.width, drawing.height, 0, bars_bottom, ink);
  barcode_marks(drawing);
  for (const TextItem& item : drawing.texts)
    barcode_text(item);
  end();
}

// The marks are filled into a mask first and the field's ink goes through
// it, so that a reversed field (^FR) inverts under the bars and shapes too.
void Canvas::barcode_marks(const BarcodeDrawing& drawing) {
  double left = 0, top = 0, right = drawing.width, bottom = drawing.height;
  const auto widen = [&](double x, double y) {
    left = std::min(left, x);
    top = std::min(top, y);
    right = std::max(right, x);
    bottom = std::max(bottom, y);
  };
  for (const Rect& bar : drawing.bars) {
    widen(bar.x, bar.y);
    widen(bar.x + bar.w, bar.y + bar.h);
  }
  for (const Shape& shape : drawing.shapes)
    for (const auto& contour : shape.contours)
      for (const Point& point : contour)
        widen(point.x, point.y);

  cairo_save(cr_);
  // The mask covers the symbol only, not the whole label.
  cairo_rectangle(cr_, left, top, right - left, bottom - top);
  cairo_clip(cr_);
  cairo_push_group_with_content(cr_, CAIRO_CONTENT_ALPHA);
  cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
  fill_barcode_marks(cr_, drawing);
  std::unique_ptr<cairo_pattern_t, PatternFree> marks(cairo_pop_group(cr_));
  cairo_mask(cr_, marks.get());
  cairo_restore(cr_);
}

// An interpretation line: left-aligned at its box, or centred in the box when
// it has a width.
void Canvas::barcode_text(const TextItem& item) {
  if (item.height <= 0 || item.text.empty())
    return;
  const auto description =
      describe(kBitmapFamilies, PANGO_WEIGHT_NORMAL, PANGO_STRETCH_NORMAL, item.height);
  const auto layout = plain_layout(pango_, description.get(), item.text);
  pango_layout_set_single_paragraph_mode(layout.get(), TRUE);
  double x = item.x;
  if (item.width > 0) {
    PangoRectangle logical;
    pango_layout_get_extents(layout.get(), nullptr, &logical);
    x += (item.width - logical.width / double(PANGO_SCALE)) / 2;
  }
  cairo_save(cr_);
  cairo_set_antialias(cr_, CAIRO_ANTIALIAS_DEFAULT);
  cairo_move_to(cr_, x, item.y + std::round(kBaselineRatio * item.height));
  pango_cairo_show_layout_line(cr_, pango_layout_get_line_readonly(layout.get(), 0));
  cairo_restore(cr_);
}

} // namespace vexl::render
