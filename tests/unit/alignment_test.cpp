// SPDX-License-Identifier: GPL-3.0-or-later
// The offset dialog's alignment label: drawn by the renderer and measured
// where its marks must be at each resolution, its media taken from the
// printer's record, and a printer's name that cannot add commands.
#include "printers/alignment.hpp"
#include "render/render.hpp"

#include "pixels.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace vexl::printers;

using vexl::test::dark;

// Dark pixels in a row from (x, y) on, along x or y.
int run(cairo_surface_t* image, int x, int y, bool down) {
  int length = 0;
  while (x < cairo_image_surface_get_width(image) && y < cairo_image_surface_get_height(image) &&
         dark(image, x, y)) {
    ++length;
    (down ? y : x) += 1;
  }
  return length;
}

vexl::render::RenderedLabel rendered(const AlignmentMedia& media, std::string_view name = "P1") {
  const std::string zpl = alignment_zpl({media, name, vexl::dbus::PrintOffset{5, -3}});
  vexl::render::RenderOptions options;
  options.dpi = static_cast<int>(media.dpi);
  auto labels = vexl::render::render(zpl, options);
  if (!labels || labels->size() != 1) {
    ADD_FAILURE() << (labels ? "not one label" : labels.error().one_line());
    return {};
  }
  return std::move(labels->front());
}

TEST(AlignmentLabel, RulerMarksLieAtTheirMillimetresAndDots) {
  // Positions written out from the resolution: a millimetre is 203 / 25.4
  // or 300 / 25.4 dots; a 4 mm tick is 32 or 47 dots, 2.5 mm 20 or 30, 1.5
  // mm 12 or 18; the dot ruler starts 6.5 mm (52 or 77 dots) in.
  struct Mark {
    int at;     // dots from the edge
    int length; // of the tick, dots
  };
  struct Case {
    std::uint32_t dpi;
    int width, length;
    std::vector<Mark> millimetres; // 1, 5, 10, 20 and 50 mm
    int dot_ruler_from;
    Mark numbered_dot_tick; // the first one past the band of 15 mm
  };
  const Case cases[] = {
      {203, 812, 406, {{8, 12}, {40, 20}, {80, 32}, {160, 32}, {400, 32}}, 52, {200, 20}},
      {300, 1200, 600, {{12, 18}, {59, 30}, {118, 47}, {236, 47}, {591, 47}}, 77, {200, 30}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dpi);
    const AlignmentMedia media{c.dpi, c.dpi / 25.4, c.width, c.length};
    const auto label = rendered(media);
    cairo_surface_t* image = label.image.get();
    ASSERT_TRUE(image);
    EXPECT_TRUE(label.not_shown.empty());
    EXPECT_EQ(cairo_image_surface_get_width(image), c.width);
    EXPECT_EQ(cairo_image_surface_get_height(image), c.length);
    const int tick = tick_width(media.dots_per_mm);
    for (const Mark& mark : c.millimetres) {
      SCOPED_TRACE(mark.at);
      // Down from the top edge, and right from the left edge.
      EXPECT_EQ(run(image, mark.at, 0, true), mark.length);
      EXPECT_EQ(run(image, 0, mark.at, false), mark.length);
      // Its width, at its tip (the left edge's own ticks cross the top rows).
      EXPECT_EQ(run(image, mark.at, mark.length - 1, false), tick);
      EXPECT_FALSE(dark(image, mark.at - 1, mark.length - 1)) << "ticks stand apart";
    }
    const Mark& dots = c.numbered_dot_tick;
    EXPECT_FALSE(dark(image, dots.at, c.dot_ruler_from - 1));
    EXPECT_EQ(run(image, dots.at, c.dot_ruler_from, true), dots.length);
    EXPECT_EQ(run(image, c.dot_ruler_from, dots.at, false), dots.length);
    // The media's far edges are drawn: where the label should end.
    EXPECT_EQ(run(image, c.width - 1, 0, true), c.length);
    EXPECT_EQ(run(image, 0, c.length - 1, false), c.width);
  }
}

TEST(AlignmentLabel, MediaFromThePrinterRecord) {
  struct Case {
    const char* what;
    std::optional<vexl::dims::PrinterDims> record;
    std::uint32_t dpi;
    int width, length;
  };
  auto record = [](std::uint32_t dpi, std::uint32_t head, std::uint32_t width,
                   std::uint32_t length) {
    vexl::dims::PrinterDims dims;
    dims.dpi = dpi;
    dims.head_width = head;
    dims.print_width = width;
    dims.label_length = length;
    return dims;
  };
  const Case cases[] = {
      {"no record: 4 × 2 in at 203 dpi", std::nullopt, 203, 812, 406},
      {"all reported", record(300, 1248, 1200, 900), 300, 1200, 900},
      {"no print width: the printhead", record(203, 832, 0, 400), 203, 832, 400},
      {"nothing but the resolution", record(600, 0, 0, 0), 600, 2400, 1200},
      {"no resolution", record(0, 0, 812, 1218), 203, 812, 1218},
      {"a long label is cut to 6 in", record(203, 0, 812, 8000), 203, 812, 1218},
      {"wider than 8.5 in", record(203, 0, 9000, 400), 203, 1726, 400},
  };
  for (const Case& c : cases) {
    const AlignmentMedia media = alignment_media(c.record ? &*c.record : nullptr);
    EXPECT_EQ(media.dpi, c.dpi) << c.what;
    EXPECT_DOUBLE_EQ(media.dots_per_mm, c.dpi / 25.4) << c.what;
    EXPECT_EQ(media.print_width, c.width) << c.what;
    EXPECT_EQ(media.label_length, c.length) << c.what;
  }
}

TEST(AlignmentLabel, NameIsFieldTextThatStartsNoCommand) {
  struct Case {
    std::string name;
    std::string field; // as it goes into the ^FH field
  };
  const Case cases[] = {
      {"ZD421 Shipping", "ZD421 Shipping"}, {"a^b~c_d", "a_5Eb_7Ec_5Fd"},
      {"line\\&break", "line\\\\&break"},   {"bell\a", "bell\\\\u{0007}"},
      {"\u202Eevil", "\\\\u{202E}evil"},    {"caf\xc3\xa9", "caf\xc3\xa9"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(zpl_field_text(c.name, kAlignmentNameChars), c.field) << c.name;
  const std::string shortened = zpl_field_text(std::string(5000, 'x'), kAlignmentNameChars);
  EXPECT_EQ(shortened, std::string(30, 'x') + "\u2026" + std::string(29, 'x'));

  // A name made of commands is drawn as text on the one label: nothing it
  // holds blackens the label, starts another one or is listed.
  const AlignmentMedia media = alignment_media(nullptr);
  const auto plain = rendered(media, "P");
  const std::string hostile = "P^XZ^XA^FO0,0^GB812,406,406^FS~JA^FX_5E\\&";
  const std::string zpl = alignment_zpl({media, hostile, std::nullopt});
  EXPECT_EQ(zpl.find("^XZ"), zpl.size() - 4) << "one ^XZ, at the end";
  const auto label = rendered(media, hostile);
  ASSERT_TRUE(label.image && plain.image);
  EXPECT_TRUE(label.not_shown.empty());
  int darker = 0;
  for (int y = 0; y < media.label_length; ++y)
    for (int x = 0; x < media.print_width; ++x)
      darker += dark(label.image.get(), x, y) && !dark(plain.image.get(), x, y);
  EXPECT_GT(darker, 0) << "the name is drawn";
  EXPECT_LT(darker, 20000) << "and nothing else";
}

} // namespace
