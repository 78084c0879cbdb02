// SPDX-License-Identifier: GPL-3.0-or-later
// Labels rendered whole and checked by their pixels: where each field lands,
// what it covers, and what is listed instead of drawn.
#include "render/render.hpp"

#include "pixels.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace vexl::render;

struct Bounds {
  int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1; // inclusive
  int width() const { return right - left + 1; }
  int height() const { return bottom - top + 1; }
};

using vexl::test::dark;

// The box around every dark pixel, or nothing on a blank image.
std::optional<Bounds> ink(cairo_surface_t* image) {
  Bounds b;
  for (int y = 0; y < cairo_image_surface_get_height(image); ++y)
    for (int x = 0; x < cairo_image_surface_get_width(image); ++x)
      if (dark(image, x, y)) {
        b.left = std::min(b.left, x);
        b.right = std::max(b.right, x);
        b.top = std::min(b.top, y);
        b.bottom = std::max(b.bottom, y);
      }
  if (b.right < 0)
    return std::nullopt;
  return b;
}

bool same_pixels(cairo_surface_t* a, cairo_surface_t* b) {
  const int h = cairo_image_surface_get_height(a);
  if (h != cairo_image_surface_get_height(b) ||
      cairo_image_surface_get_stride(a) != cairo_image_surface_get_stride(b))
    return false;
  return std::memcmp(cairo_image_surface_get_data(a), cairo_image_surface_get_data(b),
                     static_cast<std::size_t>(h) * cairo_image_surface_get_stride(a)) == 0;
}

RenderOptions small_label() {
  RenderOptions options;
  options.print_width = 400;
  options.label_length = 300;
  return options;
}

RenderedLabel one(const std::string& zpl, RenderOptions options = small_label()) {
  auto labels = render(zpl, options);
  if (!labels) {
    ADD_FAILURE() << zpl << ": " << labels.error().one_line();
    return {};
  }
  if (labels->size() != 1) {
    ADD_FAILURE() << zpl << ": " << labels->size() << " labels";
    return {};
  }
  return std::move(labels->front());
}

std::optional<Bounds> ink_of(const std::string& zpl) {
  const auto label = one(zpl);
  return label.image ? ink(label.image.get()) : std::nullopt;
}

TEST(RenderLabel, ImageSizeFromOptionsAndCommands) {
  struct Case {
    const char* what;
    std::string zpl;
    RenderOptions options;
    int width, height;
  };
  RenderOptions dpi300, dpi600;
  dpi300.dpi = 300;
  dpi600.dpi = 600;
  const Case cases[] = {
      {"4 × 6 inches by default", "^XA^XZ", {}, 812, 1218},
      {"at 300 dpi", "^XA^XZ", dpi300, 1200, 1800},
      {"the printer's own size", "^XA^XZ", small_label(), 400, 300},
      {"^PW and ^LL win", "^XA^PW200^LL100^XZ", small_label(), 200, 100},
      {"^PW after the fields still counts", "^XA^LL100^FO0,0^GB5,5,5^FS^PW200^XZ", {}, 200, 100},
      {"^PW capped at 8.5 inches", "^XA^PW99999^LL10^XZ", {}, 1726, 10},
      {"^LL capped at 40 inches", "^XA^PW812^LL99999^XZ", {}, 812, 8120},
      {"a wide label is shortened to stay in memory", "^XA^LL99999^PW5100^XZ", dpi600, 5100, 4705},
  };
  for (const auto& c : cases) {
    const auto label = one(c.zpl, c.options);
    ASSERT_TRUE(label.image) << c.what;
    EXPECT_EQ(cairo_image_surface_get_width(label.image.get()), c.width) << c.what;
    EXPECT_EQ(cairo_image_surface_get_height(label.image.get()), c.height) << c.what;
  }
}

TEST(RenderLabel, SettingsCarryOverToTheNextLabel) {
  const auto labels = render("^XA^PW200^LH30,40^CF0,60^XZ^XA^FO0,0^FDHI^FS^XZ", small_label());
  ASSERT_TRUE(labels.has_value());
  ASSERT_EQ(labels->size(), 2u);
  const auto& second = (*labels)[1];
  EXPECT_EQ(cairo_image_surface_get_width(second.image.get()), 200);
  const auto b = ink(second.image.get());
  ASSERT_TRUE(b);
  EXPECT_GE(b->left, 30);
  EXPECT_GE(b->top, 40);
  EXPECT_GT(b->height(), 35) << "font 0 at 60 dots from ^CF, not font A";
}

TEST(RenderLabel, ShapesLandWhereTheOriginPutsThem) {
  struct Case {
    const char* what;
    std::string zpl;
    Bounds expected;
  };
  const Case cases[] = {
      {"box from its top-left", "^XA^FO10,20^GB100,50,5^FS^XZ", {10, 20, 109, 69}},
      {"box from its bottom-left with ^FT", "^XA^FT10,70^GB100,50,5^FS^XZ", {10, 20, 109, 69}},
      {"label home shifts fields", "^XA^LH5,6^FO10,20^GB100,50,5^FS^XZ", {15, 26, 114, 75}},
      {"a box narrower than its line is the line", "^XA^FO0,0^GB1,40,8^FS^XZ", {0, 0, 7, 39}},
      {"circle", "^XA^FO50,60^GC80,3^FS^XZ", {50, 60, 129, 139}},
      {"ellipse", "^XA^FO50,60^GE120,40,3^FS^XZ", {50, 60, 169, 99}},
      {"diagonal", "^XA^FO10,10^GD60,30,4,B,L^FS^XZ", {10, 10, 69, 39}},
  };
  for (const auto& c : cases) {
    const auto b = ink_of(c.zpl);
    ASSERT_TRUE(b) << c.what;
    EXPECT_NEAR(b->left, c.expected.left, 1) << c.what;
    EXPECT_NEAR(b->top, c.expected.top, 1) << c.what;
    EXPECT_NEAR(b->right, c.expected.right, 1) << c.what;
    EXPECT_NEAR(b->bottom, c.expected.bottom, 1) << c.what;
  }
}

TEST(RenderLabel, ThickDiagonalsKeepTheirThickness) {
  // Dark dots across the band in the middle of the line: along a row for a
  // steep line, down a column for a shallow one.
  struct Case {
    const char* what;
    std::string zpl;
    bool across_a_row;
  };
  const Case cases[] = {
      {"steep, leaning right", "^XA^FO10,10^GD40,200,16^FS^XZ", true},
      {"steep, leaning left", "^XA^FO10,10^GD40,200,16,B,L^FS^XZ", true},
      {"shallow, leaning right", "^XA^FO10,10^GD200,40,16^FS^XZ", false},
      {"shallow, leaning left", "^XA^FO10,10^GD200,40,16,B,L^FS^XZ", false},
  };
  for (const auto& c : cases) {
    const auto label = one(c.zpl);
    ASSERT_TRUE(label.image) << c.what;
    const auto b = ink(label.image.get());
    ASSERT_TRUE(b) << c.what;
    EXPECT_EQ(b->left, 10) << c.what;
    EXPECT_EQ(b->top, 10) << c.what;
    EXPECT_NEAR(b->width(), c.across_a_row ? 40 : 200, 1) << c.what;
    EXPECT_NEAR(b->height(), c.across_a_row ? 200 : 40, 1) << c.what;
    int run = 0;
    for (int i = 0; i < 240; ++i)
      run += c.across_a_row ? dark(label.image.get(), i, 110) : dark(label.image.get(), 110, i);
    EXPECT_NEAR(run, 16, 1) << c.what;
  }
}

TEST(RenderLabel, BoxLinesWhiteAndReverseFields) {
  const auto framed = one("^XA^FO10,20^GB100,50,5^FS^XZ");
  EXPECT_TRUE(dark(framed.image.get(), 12, 22));
  EXPECT_FALSE(dark(framed.image.get(), 60, 45)) << "a frame is hollow";

  const auto white = one("^XA^FO0,0^GB100,100,100^FS^FO25,25^GB50,50,50,W^FS^XZ");
  EXPECT_TRUE(dark(white.image.get(), 10, 10));
  EXPECT_FALSE(dark(white.image.get(), 50, 50));

  for (const char* zpl : {"^XA^FO0,0^GB100,100,100^FS^FO50,0^FR^GB100,100,100^FS^XZ",
                          "^XA^LRY^FO0,0^GB100,100,100^FS^FO50,0^GB100,100,100^FS^XZ"}) {
    const auto reversed = one(zpl);
    EXPECT_TRUE(dark(reversed.image.get(), 25, 50)) << zpl;
    EXPECT_FALSE(dark(reversed.image.get(), 75, 50)) << zpl << ": black under a reverse field";
    EXPECT_TRUE(dark(reversed.image.get(), 125, 50)) << zpl;
  }

  const auto upside_down = one("^XA^PW200^LL100^POI^FO0,0^GB10,10,10^FS^XZ");
  EXPECT_TRUE(dark(upside_down.image.get(), 195, 95));
  EXPECT_FALSE(dark(upside_down.image.get(), 5, 5));
}

TEST(RenderLabel, GraphicFieldsAndStoredGraphics) {
  const auto field = one("^XA^FO10,10^GFA,2,2,1,80\n01^FS^XZ");
  EXPECT_TRUE(dark(field.image.get(), 10, 10));
  EXPECT_FALSE(dark(field.image.get(), 11, 10));
  EXPECT_TRUE(dark(field.image.get(), 17, 11));
  EXPECT_EQ(ink(field.image.get())->width(), 8);

  const auto stored = one("~DGR:DOT.GRF,1,1,80\n^XA^FO10,10^XGR:DOT.GRF,2,3^FS^XZ");
  const auto b = ink(stored.image.get());
  ASSERT_TRUE(b);
  EXPECT_EQ(b->left, 10);
  EXPECT_EQ(b->top, 10);
  EXPECT_EQ(b->width(), 2) << "magnified twice across";
  EXPECT_EQ(b->height(), 3) << "and three times down";
  EXPECT_TRUE(stored.not_shown.empty());

  const auto by_short_name = one("~DGDOT,1,1,80^XA^FO0,0^XGDOT.GRF^FS^XZ");
  EXPECT_TRUE(ink(by_short_name.image.get())) << "R: and .GRF are the defaults";

  const auto missing = one("^XA^FO0,0^XGR:NONE.GRF^FS^XZ");
  EXPECT_FALSE(ink(missing.image.get()));
  EXPECT_EQ(missing.not_shown, std::vector<std::string>{"^XG ×1"});

  const auto bad_crc = one("^XA^FO0,0^GFA,1,1,1,:B64:/w==:0000^FS^XZ");
  EXPECT_FALSE(ink(bad_crc.image.get()));
  EXPECT_EQ(bad_crc.not_shown, std::vector<std::string>{"^GF ×1"});
}

TEST(RenderLabel, GraphicFieldEndsAtTheNextOrigin) {
  // ^GF without ^FS: the graphic stays at its own origin and the next field
  // keeps its origin and its text, as if ^FS had come.
  const std::string text = "^FO100,50^A0N,30,30^FDHI^FS";
  const std::string next_typeset = "^FT100,90^A0N,30,30^FDHI^FS";
  struct Case {
    const char* what;
    std::string open, closed;
  };
  const Case cases[] = {
      {"^FO after the graphic", "^XA^FO10,10^GFA,2,2,1,80\n01" + text + "^XZ",
       "^XA^FO10,10^GFA,2,2,1,80\n01^FS" + text + "^XZ"},
      {"^FT after the graphic", "^XA^FO10,10^GFA,2,2,1,80\n01" + next_typeset + "^XZ",
       "^XA^FO10,10^GFA,2,2,1,80\n01^FS" + next_typeset + "^XZ"},
  };
  for (const auto& c : cases) {
    const auto open = one(c.open);
    const auto closed = one(c.closed);
    ASSERT_TRUE(open.image && closed.image) << c.what;
    EXPECT_TRUE(same_pixels(open.image.get(), closed.image.get())) << c.what;
    EXPECT_TRUE(dark(open.image.get(), 10, 10)) << c.what << ": the graphic's own origin";
    const auto b = ink(open.image.get());
    ASSERT_TRUE(b) << c.what;
    EXPECT_GT(b->right, 100) << c.what << ": the text at its own origin";
  }
  // A graphic that does not decode is listed; the field after it is drawn.
  const auto bad = one("^XA^FO10,10^GFA,1,1,1,:B64:/w==:0000" + text + "^XZ");
  EXPECT_TRUE(same_pixels(bad.image.get(), one("^XA" + text + "^XZ").image.get()));
  EXPECT_EQ(bad.not_shown, std::vector<std::string>{"^GF ×1"});
}

TEST(RenderText, RightJustifiedFieldsEndAtTheOrigin) {
  struct Case {
    const char* what;
    std::string zpl;
    int right, bottom; // where the text's ink ends; -1 where not checked
  };
  const Case cases[] = {
      {"^FO right", "^XA^FO300,50,1^A0N,30,30^FDRIGHT^FS^XZ", 299, -1},
      {"^FT right, on its baseline", "^XA^FT300,100,1^A0N,30,30^FDRIGHT^FS^XZ", 299, 99},
      {"^FW's justification for fields without their own",
       "^XA^FWN,1^FO300,50^A0N,30,30^FDRIGHT^FS^XZ", 299, -1},
      {"read downwards, the text ends at the origin's height",
       "^XA^FO300,250,1^A0R,30,30^FDRIGHT^FS^XZ", -1, 249},
  };
  const auto left = ink_of("^XA^FO300,50^A0N,30,30^FDRIGHT^FS^XZ");
  ASSERT_TRUE(left);
  EXPECT_NEAR(left->left, 300, 3);
  for (const auto& c : cases) {
    const auto b = ink_of(c.zpl);
    ASSERT_TRUE(b) << c.what;
    if (c.right >= 0) {
      EXPECT_NEAR(b->right, c.right, 3) << c.what;
      EXPECT_EQ(b->width(), left->width()) << c.what;
    }
    if (c.bottom >= 0) {
      EXPECT_NEAR(b->bottom, c.bottom, 3) << c.what;
    }
  }
  for (const char* zpl : {"^XA^FO300,50,0^A0N,30,30^FDRIGHT^FS^XZ",
                          "^XA^FO300,50,2^A0N,30,30^FDRIGHT^FS^XZ"}) {
    const auto b = ink_of(zpl);
    ASSERT_TRUE(b) << zpl;
    EXPECT_EQ(b->left, left->left) << zpl << ": left and automatic start at the origin";
  }
}

TEST(RenderBarcode, AztecSizesAndOptions) {
  // Compact symbols are 11 + 4 × layers modules wide, full-range ones 15 + 4
  // × layers up to 4 layers; 2 dots a module.
  struct Case {
    const char* what;
    std::string field;
    int width; // dots; 0 when the field is left out and listed
  };
  const Case cases[] = {
      {"compact, one layer", "^BON,2,N,101^FDA", 30},
      {"compact, four layers", "^BON,2,N,104^FDA", 54},
      {"full range, one layer", "^BON,2,N,201^FDA", 38},
      {"full range, four layers", "^BON,3,N,204^FDA", 93},
      {"a rune", "^BON,2,N,300^FD42", 22},
      {"a size code Aztec does not have", "^BON,2,N,150^FDA", 0},
      {"data that does not fit the size", "^BON,2,N,101^FD" + std::string(40, 'x'), 0},
      {"extended channel data", "^BON,2,Y^FDA", 0},
      {"structured append", "^BON,2,N,0,N,3,X^FDA", 0},
  };
  for (const auto& c : cases) {
    const auto label = one("^XA^FO10,10" + c.field + "^FS^XZ");
    ASSERT_TRUE(label.image) << c.what;
    const auto b = ink(label.image.get());
    if (c.width == 0) {
      EXPECT_FALSE(b) << c.what;
      EXPECT_EQ(label.not_shown, std::vector<std::string>{"^BO ×1"}) << c.what;
      continue;
    }
    ASSERT_TRUE(b) << c.what;
    EXPECT_TRUE(label.not_shown.empty()) << c.what;
    EXPECT_EQ(b->width(), c.width) << c.what;
    EXPECT_EQ(b->height(), c.width) << c.what;
  }
}

TEST(RenderBarcode, CodabarAndCode11Options) {
  // Start and stop characters are part of the symbol: other letters, other bars.
  const auto a = one("^XA^FO10,10^BY2^BKN,N,40,N,N^FD123^FS^XZ");
  const auto a_again = one("^XA^FO10,10^BY2^BKN,N,40,N,N,A,A^FD123^FS^XZ");
  const auto bd = one("^XA^FO10,10^BY2^BKN,N,40,N,N,B,D^FD123^FS^XZ");
  EXPECT_TRUE(same_pixels(a.image.get(), a_again.image.get())) << "A is the default";
  EXPECT_FALSE(same_pixels(a.image.get(), bd.image.get()));
  // Code 11 with one check digit is one character (six elements) shorter.
  const auto two = ink_of("^XA^FO10,10^BY2,2^B1N,N,40,N^FD123^FS^XZ");
  const auto single = ink_of("^XA^FO10,10^BY2,2^B1N,Y,40,N^FD123^FS^XZ");
  ASSERT_TRUE(two && single);
  EXPECT_LT(single->width(), two->width());
  EXPECT_GT(single->width(), two->width() * 3 / 4);
}

TEST(RenderBarcode, DataBarFormsAndMicroPdf417) {
  // Decoders here read neither DataBar Limited nor MicroPDF417: their size
  // follows the module width, and what is not drawn exactly is listed.
  const auto limited = one("^XA^FO10,10^BRN,5,1,1,30^FD1950110153000^FS^XZ");
  const auto limited_wide = one("^XA^FO10,10^BRN,5,3,1,30^FD1950110153000^FS^XZ");
  const auto b1 = ink(limited.image.get()), b3 = ink(limited_wide.image.get());
  ASSERT_TRUE(b1 && b3);
  EXPECT_TRUE(limited.not_shown.empty());
  EXPECT_EQ(b1->height(), 30);
  EXPECT_NEAR(b3->width(), 3 * b1->width(), 3);
  EXPECT_FALSE(ink_of("^XA^FO10,10^BRN,5,1,1,30^FD3950110153000^FS^XZ"))
      << "Limited starts with 0 or 1";

  for (const char* type : {"3", "4", "7", "11"}) {
    const auto stacked = one(std::string("^XA^FO10,10^BRN,") + type + ",2,1,30^FD0950110153000^FS^XZ");
    EXPECT_FALSE(ink(stacked.image.get())) << type;
    EXPECT_EQ(stacked.not_shown, std::vector<std::string>{"^BR ×1"}) << type;
  }

  const auto micro = one("^XA^FO10,10^BY2^BFN,6^FDMicro 123^FS^XZ");
  const auto micro_wide = one("^XA^FO10,10^BY4^BFN,6^FDMicro 123^FS^XZ");
  const auto m2 = ink(micro.image.get()), m4 = ink(micro_wide.image.get());
  ASSERT_TRUE(m2 && m4);
  EXPECT_EQ(micro.not_shown, std::vector<std::string>{"^BF (approximated) ×1"});
  EXPECT_NEAR(m4->width(), 2 * m2->width(), 4);
  EXPECT_EQ(m4->height(), m2->height()) << "rows keep their height";
  EXPECT_EQ(m2->height() % 6, 0) << "rows of 6 dots";
}

TEST(RenderBarcode, MoreLinearAndPostalSymbologies) {
  // No decoder here reads these: each is drawn from its origin, or listed.
  struct Case {
    const char* what;
    std::string field;
    std::vector<std::string> listed;
  };
  const Case cases[] = {
      {"MSI", "^BMN,B,40,N^FD123456", {}},
      {"Plessey", "^BPN,N,40,N^FD12AB", {}},
      {"UPC/EAN five-digit extension", "^BSN,40,N^FD52495", {}},
      {"two-digit extension", "^BSN,40,N^FD05", {}},
      {"POSTNET", "^BZN,40,N,N,0^FD12345678901", {}},
      {"PLANET", "^BZN,40,N,N,1^FD12345678901", {}},
      {"Intelligent Mail", "^BZN,40,N,N,3^FD0123456709498765432101234567891", {}},
      {"Codablock F, its row separators missing", "^BBN,10,Y,10^FDCodablock F 12345",
       {"^BB (approximated) ×1"}},
      {"Codablock A is not drawn", "^BBN,10,Y,10,,A^FDCODABLOCK", {"^BB ×1"}},
      {"an extension of 3 digits", "^BSN,40,N^FD123", {"^BS ×1"}},
      {"a postal type we do not draw", "^BZN,40,N,N,2^FD12345", {"^BZ ×1"}},
  };
  for (const auto& c : cases) {
    const auto label = one("^XA^FO10,10^BY2" + c.field + "^FS^XZ");
    ASSERT_TRUE(label.image) << c.what;
    EXPECT_EQ(label.not_shown, c.listed) << c.what;
    const auto b = ink(label.image.get());
    if (!c.listed.empty() && c.listed.front().find("approximated") == std::string::npos) {
      EXPECT_FALSE(b) << c.what;
      continue;
    }
    ASSERT_TRUE(b) << c.what;
    EXPECT_EQ(b->left, 10) << c.what;
    EXPECT_EQ(b->top, 10) << c.what;
  }

  // MSI's check digits: none, one and two mod 10 make it longer each time.
  int last = 0;
  for (const char* check : {"A", "B", "C"}) {
    const auto b = ink_of(std::string("^XA^FO10,10^BY2^BMN,") + check + ",40,N^FD123456^FS^XZ");
    ASSERT_TRUE(b) << check;
    EXPECT_GT(b->width(), last) << check;
    last = b->width();
  }

  // POSTNET has tall and short bars standing on one line; Intelligent Mail's
  // bars reach up, down, both or neither from the tracker.
  const auto postnet = one("^XA^FO10,10^BY2^BZN,40,N,N,0^FD12345^FS^XZ");
  const auto mail = one("^XA^FO10,10^BY2^BZN,40,N,N,3^FD01234567094987654321^FS^XZ");
  auto bar_kinds = [](cairo_surface_t* image) {
    std::vector<std::pair<bool, bool>> kinds; // (reaches the top, reaches the bottom)
    for (int x = 10; x < 390; ++x)
      if (dark(image, x, 30) && !dark(image, x - 1, 30)) {
        const std::pair<bool, bool> kind{dark(image, x, 10), dark(image, x, 49)};
        if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end())
          kinds.push_back(kind);
      }
    return kinds;
  };
  const auto postnet_kinds = bar_kinds(postnet.image.get());
  EXPECT_EQ(postnet_kinds.size(), 2u);
  for (const auto& kind : postnet_kinds)
    EXPECT_TRUE(kind.second) << "every POSTNET bar stands on the bottom line";
  EXPECT_EQ(bar_kinds(mail.image.get()).size(), 4u);
}

TEST(RenderText, FieldOriginAndBaseline) {
  const auto top = ink_of("^XA^FO50,40^A0N,40,40^FDHELLO^FS^XZ");
  ASSERT_TRUE(top);
  EXPECT_NEAR(top->left, 50, 4);
  EXPECT_GE(top->top, 40);
  EXPECT_LE(top->top, 48);
  EXPECT_NEAR(top->height(), 28, 3) << "capitals about 0.7 of the cell";

  const auto baseline = ink_of("^XA^FT50,100^A0N,40,40^FDHELLO^FS^XZ");
  ASSERT_TRUE(baseline);
  EXPECT_NEAR(baseline->bottom, 99, 1) << "capitals sit on the ^FT line";
  EXPECT_EQ(baseline->width(), top->width());
}

TEST(RenderText, OrientationsTurnAboutTheFieldOrigin) {
  const auto normal = ink_of("^XA^FO100,100^A0N,40,40^FDHELLO^FS^XZ");
  ASSERT_TRUE(normal);
  struct Case {
    char orientation;
    bool sideways;
  };
  for (const Case c : {Case{'R', true}, Case{'I', false}, Case{'B', true}}) {
    const auto b = ink_of(std::string("^XA^FO100,100^A0") + c.orientation + ",40,40^FDHELLO^FS^XZ");
    ASSERT_TRUE(b) << c.orientation;
    EXPECT_GE(b->left, 100) << c.orientation;
    EXPECT_GE(b->top, 100) << c.orientation;
    const int along = c.sideways ? b->height() : b->width();
    const int across = c.sideways ? b->width() : b->height();
    EXPECT_NEAR(along, normal->width(), 2) << c.orientation;
    EXPECT_NEAR(across, normal->height(), 2) << c.orientation;
    EXPECT_LE(c.sideways ? b->right : b->bottom, 100 + 40) << c.orientation << ": inside the cell";
  }
  const auto by_default = ink_of("^XA^FWR^FO100,100^A0,40,40^FDHELLO^FS^XZ");
  ASSERT_TRUE(by_default);
  EXPECT_GT(by_default->height(), by_default->width()) << "^FW turns fields without their own";
}

TEST(RenderText, WidthStretchesAndBitmapFontsKeepTheirPitch) {
  const auto plain = ink_of("^XA^FO0,0^A0N,40,40^FDWIDE^FS^XZ");
  const auto wide = ink_of("^XA^FO0,0^A0N,40,80^FDWIDE^FS^XZ");
  ASSERT_TRUE(plain && wide);
  EXPECT_NEAR(wide->width(), 2 * plain->width(), plain->width() / 20);
  EXPECT_EQ(wide->height(), plain->height());

  // Ten characters at a pitch of 6 dots, the last one without its gap.
  const auto font_a = ink_of("^XA^FO0,0^AAN,9,5^FDHHHHHHHHHH^FS^XZ");
  ASSERT_TRUE(font_a);
  EXPECT_GE(font_a->width(), 54);
  EXPECT_LE(font_a->width(), 60);
  const auto font_a_twice = ink_of("^XA^FO0,0^AAN,18,10^FDHHHHHHHHHH^FS^XZ");
  ASSERT_TRUE(font_a_twice);
  EXPECT_NEAR(font_a_twice->width(), 2 * font_a->width(), 4);
}

TEST(RenderText, FieldBlocks) {
  const auto centred = ink_of("^XA^FO0,0^FB400,1,0,C^A0N,30,30^FDHI^FS^XZ");
  ASSERT_TRUE(centred);
  EXPECT_NEAR((centred->left + centred->right) / 2, 200, 3);

  const auto right = ink_of("^XA^FO0,0^FB400,1,0,R^A0N,30,30^FDHI^FS^XZ");
  ASSERT_TRUE(right);
  EXPECT_NEAR(right->right, 399, 4);

  const auto two_lines = ink_of("^XA^FO0,0^FB400,2,10^A0N,30,30^FDAB\\&CD^FS^XZ");
  ASSERT_TRUE(two_lines);
  EXPECT_NEAR(two_lines->bottom - two_lines->top, 40 + 21, 3) << "a pitch of 30 + 10";

  const auto overprinted = ink_of("^XA^FO0,0^FB400,1,10^A0N,30,30^FDAB\\&CD^FS^XZ");
  ASSERT_TRUE(overprinted);
  EXPECT_LT(overprinted->height(), 30) << "lines past the last are printed on it";

  const auto wrapped = one("^XA^FO0,0^FB100,3,0,L,20^A0N,30,30^FDAAAA BBBB CCCC^FS^XZ");
  const auto first_line = ink(wrapped.image.get());
  ASSERT_TRUE(first_line);
  EXPECT_GT(first_line->height(), 70) << "three lines";
  int second_line_left = INT_MAX;
  for (int y = 35; y < 55; ++y)
    for (int x = 0; x < 100; ++x)
      if (dark(wrapped.image.get(), x, y))
        second_line_left = std::min(second_line_left, x);
  EXPECT_LE(first_line->left, 3);
  EXPECT_GE(second_line_left, 20) << "hanging indent";

  const auto typeset = ink_of("^XA^FT0,200^FB400,3,0^A0N,30,30^FDLAST^FS^XZ");
  ASSERT_TRUE(typeset);
  EXPECT_NEAR(typeset->bottom, 200 - 2 * 30 - 1, 1) << "^FT marks the last possible line";
}

TEST(RenderText, FontsWeDoNotHaveFallBackToFontZero) {
  const auto font_zero = one("^XA^FO0,0^A0N,50,40^FDAbc 12^FS^XZ");
  ASSERT_TRUE(ink(font_zero.image.get()));
  struct Case {
    const char* what;
    std::string zpl;
    std::string listed;
  };
  const Case cases[] = {
      {"a numbered font", "^XA^FO0,0^A1N,50,40^FDAbc 12^FS^XZ", "^A1 (approximated) ×1"},
      {"a lettered font past H", "^XA^FO0,0^APN,50,40^FDAbc 12^FS^XZ", "^AP (approximated) ×1"},
      {"a font file by name", "^XA^FO0,0^A@N,50,40,E:X.TTF^FDAbc 12^FS^XZ",
       "^A@ (approximated) ×1"},
      {"a name given by ^CW", "^XA^CW1,E:ARIAL.TTF^FO0,0^A1N,50,40^FDAbc 12^FS^XZ",
       "^A1 (approximated) ×1"},
      {"^CW replacing a resident font", "^XA^CWD,E:ARIAL.TTF^FO0,0^ADN,50,40^FDAbc 12^FS^XZ",
       "^AD (approximated) ×1"},
      {"the default font from ^CF", "^XA^CF5,50,40^FO0,0^FDAbc 12^FS^XZ", "^A5 (approximated) ×1"},
  };
  for (const auto& c : cases) {
    const auto label = one(c.zpl);
    ASSERT_TRUE(label.image) << c.what;
    EXPECT_TRUE(same_pixels(label.image.get(), font_zero.image.get())) << c.what;
    EXPECT_EQ(label.not_shown, std::vector<std::string>{c.listed}) << c.what;
  }
  // ^CW applies to the job: the next label still lacks the font.
  const auto labels = render("^XA^CW1,E:X.TTF^XZ^XA^FO0,0^A1N,50,40^FDAbc 12^FS^XZ", small_label());
  ASSERT_TRUE(labels && labels->size() == 2);
  EXPECT_TRUE(same_pixels((*labels)[1].image.get(), font_zero.image.get()));
}

TEST(RenderText, FontBHasCapitalsOnlyAndFwTurnsTheOpenField) {
  const auto lower = one("^XA^FO0,0^ABN,22,14^FDlabel 7^FS^XZ");
  const auto upper = one("^XA^FO0,0^ABN,22,14^FDLABEL 7^FS^XZ");
  EXPECT_TRUE(same_pixels(lower.image.get(), upper.image.get()));
  const auto other_font = one("^XA^FO0,0^ACN,18,10^FDlabel^FS^XZ");
  const auto other_upper = one("^XA^FO0,0^ACN,18,10^FDLABEL^FS^XZ");
  EXPECT_FALSE(same_pixels(other_font.image.get(), other_upper.image.get())) << "C has lower case";

  const auto after = one("^XA^FO50,50^A0N,40,30^FWB^FDTURNED^FS^XZ");
  const auto own = one("^XA^FO50,50^A0B,40,30^FDTURNED^FS^XZ");
  EXPECT_TRUE(same_pixels(after.image.get(), own.image.get()));
  const auto next = one("^XA^FO50,50^A0N,40,30^FWB^FDTURNED^FS^FO50,150^A0,40,30^FDNEXT^FS^XZ");
  const auto next_own =
      one("^XA^FO50,50^A0B,40,30^FDTURNED^FS^FO50,150^A0B,40,30^FDNEXT^FS^XZ");
  EXPECT_TRUE(same_pixels(next.image.get(), next_own.image.get())) << "and later fields";
}

TEST(RenderText, DataIsDecodedAndShownLiterally) {
  const auto plain = one("^XA^FO0,0^A0N,30,30^FDHI^FS^XZ");
  const auto escaped = one("^XA^FO0,0^A0N,30,30^FH^FD_48_49^FS^XZ");
  EXPECT_TRUE(same_pixels(plain.image.get(), escaped.image.get()));

  const auto utf8 = one("^XA^CI28^FO0,0^A0N,30,30^FD\xE2\x82\xAC 3^FS^XZ");
  const auto cp1252 = one("^XA^CI27^FO0,0^A0N,30,30^FD\x80 3^FS^XZ");
  EXPECT_TRUE(same_pixels(utf8.image.get(), cp1252.image.get()));

  const auto nul = one("^XA^FO0,0^A0N,30,30^FH^FDA_00B^FS^XZ");
  const auto replacement = one("^XA^CI28^FO0,0^A0N,30,30^FDA\xEF\xBF\xBD"
                               "B^FS^XZ");
  EXPECT_TRUE(same_pixels(nul.image.get(), replacement.image.get())) << "NUL shows as U+FFFD";

  // A zero-width non-joiner between f and i stops a ligature: the same
  // pixels show that none is made.
  const auto fi = one("^XA^CI28^FO0,0^A0N,60,60^FDfinal fit^FS^XZ");
  const auto f_i = one("^XA^CI28^FO0,0^A0N,60,60^FDf\xE2\x80\x8Cinal f\xE2\x80\x8Cit^FS^XZ");
  EXPECT_TRUE(same_pixels(fi.image.get(), f_i.image.get())) << "no ligatures";

  const auto markup = ink_of("^XA^FO0,0^A0N,30,30^FD<b>x</b>^FS^XZ");
  const auto x = ink_of("^XA^FO0,0^A0N,30,30^FDx^FS^XZ");
  ASSERT_TRUE(markup && x);
  EXPECT_GT(markup->width(), 5 * x->width()) << "tags are drawn, not obeyed";
}

TEST(RenderNotShown, SkippedCommandsAreCountedInOrder) {
  struct Case {
    const char* what;
    std::string zpl;
    std::vector<std::string> not_shown;
    bool ink;
  };
  const Case cases[] = {
      {"settings a preview ignores",
       "^XA^MD10^FO0,0^GB5,5,5^FS^JUS^MD5^XZ",
       {"^MD ×2", "^JU ×1"},
       true},
      {"an unknown barcode leaves its field out",
       "^XA^FO0,0^BJN,50^FD1234567^FS^XZ",
       {"^BJ ×1"},
       false},
      {"data a barcode cannot encode", "^XA^FO0,0^BEN,50^FDNOT DIGITS^FS^XZ", {"^BE ×1"}, false},
      {"a character set we do not have", "^XA^CI99^XZ", {"^CI ×1"}, false},
      {"a default font that is not a font name", "^XA^CF%,30^FO0,0^FDA^FS^XZ", {"^CF ×1"}, true},
      {"field data over 3072 bytes",
       "^XA^FO0,0^FD" + std::string(3073, 'x') + "^FS^XZ",
       {"^FD ×1"},
       false},
      {"nothing skipped", "^XA^FX a comment^FO0,0^GB5,5,5^FS^XZ", {}, true},
  };
  for (const auto& c : cases) {
    const auto label = one(c.zpl);
    ASSERT_TRUE(label.image) << c.what;
    EXPECT_EQ(label.not_shown, c.not_shown) << c.what;
    EXPECT_EQ(ink(label.image.get()).has_value(), c.ink) << c.what;
  }
}

TEST(RenderNotShown, CommandsBetweenLabelsGoWithTheNextOrTheLast) {
  const auto labels = render("~JA^XA^XZ^XA^XZ~SD20^XY", small_label());
  ASSERT_TRUE(labels.has_value());
  ASSERT_EQ(labels->size(), 2u);
  EXPECT_EQ((*labels)[0].not_shown, std::vector<std::string>{"~JA ×1"});
  EXPECT_EQ((*labels)[1].not_shown, (std::vector<std::string>{"~SD ×1", "^XY ×1"}));
}

TEST(RenderLimits, RefusedJobs) {
  RenderOptions odd;
  odd.dpi = 150;
  const auto bad_dpi = render("^XA^XZ", odd);
  ASSERT_FALSE(bad_dpi.has_value());
  EXPECT_EQ(bad_dpi.error().one_line(), "unsupported resolution 150 dpi (203, 300 or 600)");

  EXPECT_FALSE(render(std::string(17u << 20, ' '), {}).has_value());

  std::string heavy = "^XA^PW1726^LL8000";
  for (int i = 0; i < 500; ++i)
    heavy += "^FO0,0^FR^GB1726,8000,8000^FS";
  RenderOptions hurried;
  hurried.time_limit = std::chrono::milliseconds(1);
  const auto late = render(heavy + "^XZ", hurried);
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(late.error().one_line(), "the label took longer than 1 ms to draw");
}

// The box of each field is where the printer puts its dots, also where
// the label's edge cuts it: a field that reaches past the edge says how far.
TEST(RenderLabel, FieldBoxesSpanWhatEachFieldCovers) {
  struct Case {
    const char* what;
    std::string zpl;
    FieldBox expected;
  };
  const Case cases[] = {
      {"box from its top-left", "^XA^FO10,20^GB100,50,5^FS^XZ", {10, 20, 110, 70}},
      {"box from its bottom-left with ^FT", "^XA^FT10,70^GB100,50,5^FS^XZ", {10, 20, 110, 70}},
      {"past the right edge", "^XA^FO350,10^GB100,20,2^FS^XZ", {350, 10, 450, 30}},
      {"past the bottom edge", "^XA^FO10,280^GB20,100,2^FS^XZ", {10, 280, 30, 380}},
      {"turned upside down with the label", "^XA^POI^FO10,20^GB100,50,5^FS^XZ",
       {290, 230, 390, 280}},
  };
  for (const auto& c : cases) {
    const auto label = one(c.zpl);
    ASSERT_EQ(label.fields.size(), 1u) << c.what;
    EXPECT_EQ(label.fields[0], c.expected) << c.what;
  }

  // Text and barcodes span at least their ink; one box per field, in order.
  const auto mixed = one("^XA^FO20,30^A0N,40,40^FDWide text^FS^FO20,120^BCN,60^FD12345^FS^XZ");
  ASSERT_EQ(mixed.fields.size(), 2u);
  const auto drawn = ink(mixed.image.get());
  ASSERT_TRUE(drawn);
  EXPECT_LE(mixed.fields[0].left, 20);
  EXPECT_LT(mixed.fields[0].bottom, mixed.fields[1].top + 1);
  EXPECT_GE(mixed.fields[1].bottom, drawn->bottom);
  EXPECT_GE(std::max(mixed.fields[0].right, mixed.fields[1].right), drawn->right);
  EXPECT_TRUE(one("^XA^XZ").fields.empty());
}

TEST(RenderLimits, LabelAndFieldCounts) {
  std::string many_labels;
  for (int i = 0; i < 25; ++i)
    many_labels += "^XA^XZ";
  const auto labels = render(many_labels, small_label());
  ASSERT_TRUE(labels.has_value());
  ASSERT_EQ(labels->size(), 20u);
  EXPECT_EQ(labels->back().not_shown, std::vector<std::string>{"^XA ×5"});

  // Two labels of 24 million dots fill a job's budget; the third is listed.
  RenderOptions dpi600;
  dpi600.dpi = 600;
  const std::string large = "^XA^PW5100^LL4705^XZ";
  const auto budget = render(large + large + large, dpi600);
  ASSERT_TRUE(budget.has_value());
  ASSERT_EQ(budget->size(), 2u);
  EXPECT_EQ(budget->back().not_shown, std::vector<std::string>{"^XA ×1"});

  std::string many_fields = "^XA";
  for (int i = 0; i < 2001; ++i)
    many_fields += "^FO0,0^GB1,1,1^FS";
  EXPECT_EQ(one(many_fields + "^XZ").not_shown, std::vector<std::string>{"^GB ×1"});

  const auto huge_text = one("^XA^FO0,0^A0N,32000,32000^FDW^FS^XZ");
  EXPECT_TRUE(huge_text.image) << "a glyph far larger than the label is drawn and cut";
}

TEST(RenderLabel, WorkerThreadsDrawTheSameLabel) {
  const std::string zpl = "^XA^FO20,20^A0N,40,40^FDThreads^FS^FO20,80^ADN,36,20^FDD^FS"
                          "^FO20,140^GB200,40,4^FS^XZ";
  const auto here = one(zpl);
  std::vector<RenderedLabel> there(2);
  std::vector<std::thread> workers;
  for (auto& slot : there)
    workers.emplace_back([&zpl, &slot] { slot = one(zpl); });
  for (auto& worker : workers)
    worker.join();
  for (const auto& label : there) {
    ASSERT_TRUE(label.image);
    EXPECT_TRUE(same_pixels(here.image.get(), label.image.get()));
  }
}

TEST(RenderLabel, OpenFieldAndOpenLabelAtTheEnd) {
  const auto b = ink_of("^XA^FO10,10^GB20,20,20");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->left, 10);
  EXPECT_EQ(b->width(), 20);
}

TEST(RenderBarcode, UpcEAndLogmarsParameters) {
  // ^B9o,h,f,g,e: the line below by default, its check digit unless e is N;
  // ^BLo,h,g: no line unless g is Y, and never above the bars.
  const auto upce = ink_of("^XA^FO20,10^BY2^B9N,40^FD1230000045^FS^XZ");
  const auto upce_no_check = ink_of("^XA^FO20,10^BY2^B9N,40,Y,N,N^FD1230000045^FS^XZ");
  const auto upce_bare = ink_of("^XA^FO20,10^BY2^B9N,40,N^FD1230000045^FS^XZ");
  ASSERT_TRUE(upce && upce_no_check && upce_bare);
  EXPECT_EQ(upce_bare->left, 20);
  EXPECT_EQ(upce_bare->top, 10);
  EXPECT_EQ(upce_bare->width(), 51 * 2);
  EXPECT_EQ(upce_bare->height(), 40);
  EXPECT_GT(upce->height(), 40);
  EXPECT_LT(upce->left, 20) << "the number system digit left of the bars";
  EXPECT_GT(upce->right, upce_bare->right) << "the check digit right of them";
  EXPECT_EQ(upce_no_check->right, upce_bare->right);

  const auto logmars = ink_of("^XA^FO20,10^BY2^BLN,40^FDABC-12^FS^XZ");
  const auto logmars_line = ink_of("^XA^FO20,10^BY2^BLN,40,Y^FDABC-12^FS^XZ");
  ASSERT_TRUE(logmars && logmars_line);
  EXPECT_EQ(logmars->top, 10);
  EXPECT_EQ(logmars->height(), 40);
  EXPECT_EQ(logmars_line->top, 10) << "the bars stay on top";
  EXPECT_GT(logmars_line->height(), 40);
  const auto lower = one("^XA^FO20,10^BY2^BLN,40^FDabc-12^FS^XZ");
  const auto upper = one("^XA^FO20,10^BY2^BLN,40^FDABC-12^FS^XZ");
  EXPECT_TRUE(same_pixels(lower.image.get(), upper.image.get()));

  // A number with no zero-suppressed form and data outside LOGMARS's
  // characters are left out and listed.
  for (const auto& [zpl, listed] : {std::pair{"^XA^FO20,10^B9N,40^FD1234567890^FS^XZ", "^B9 ×1"},
                                    std::pair{"^XA^FO20,10^BLN,40^FDA#B^FS^XZ", "^BL ×1"}}) {
    const auto label = one(zpl);
    EXPECT_FALSE(ink(label.image.get())) << zpl;
    EXPECT_EQ(label.not_shown, std::vector<std::string>{listed}) << zpl;
  }
}

} // namespace
