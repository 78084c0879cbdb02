// SPDX-License-Identifier: GPL-3.0-or-later
// Draws one barcode, white around it, into a greyscale image for the
// decoder checks: barcode-image SYMBOLOGY HEX-DATA OUT.pgm|OUT.png [key=value…]
// Prints the drawing's size, the white margin around it and the
// interpretation line boxes, or the error.
#include "render/barcode.hpp"

#include <cairo.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

using namespace vexl::render;

namespace {

bool parse_symbology(std::string_view name, Symbology& out) {
  static const std::map<std::string_view, Symbology> kNames = {
      {"code128", Symbology::Code128},       {"code39", Symbology::Code39},
      {"ean13", Symbology::Ean13},           {"upca", Symbology::UpcA},
      {"i2of5", Symbology::Interleaved2of5}, {"qr", Symbology::Qr},
      {"datamatrix", Symbology::DataMatrix}, {"pdf417", Symbology::Pdf417},
      {"maxicode", Symbology::MaxiCode},     {"aztec", Symbology::Aztec},
      {"codabar", Symbology::Codabar},       {"code93", Symbology::Code93},
      {"code11", Symbology::Code11},         {"ean8", Symbology::Ean8},
      {"databar", Symbology::DataBar},       {"micropdf417", Symbology::MicroPdf417},
      {"upce", Symbology::UpcE},             {"logmars", Symbology::Logmars}};
  auto found = kNames.find(name);
  if (found == kNames.end())
    return false;
  out = found->second;
  return true;
}

std::string from_hex(std::string_view hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return bytes;
}

void set_option(BarcodeSpec& spec, std::string_view key, const std::string& value) {
  const int number = std::atoi(value.c_str());
  if (key == "module")
    spec.module_width = number;
  else if (key == "ratio")
    spec.wide_to_narrow = std::atof(value.c_str());
  else if (key == "height")
    spec.height = number;
  else if (key == "line")
    spec.interpretation_line = number != 0;
  else if (key == "above")
    spec.interpretation_above = number != 0;
  else if (key == "mode")
    spec.mode = value.empty() ? 'N' : value[0];
  else if (key == "check")
    spec.check_digit = number != 0;
  else if (key == "mag")
    spec.magnification = number;
  else if (key == "ecc")
    spec.error_correction = number;
  else if (key == "columns")
    spec.columns = number;
  else if (key == "rows")
    spec.rows = number;
  else if (key == "extra")
    spec.extra = number;
  else if (key == "dpi")
    spec.dpi = number;
}

bool write_pgm(cairo_surface_t* surface, const char* path) {
  FILE* file = std::fopen(path, "wb");
  if (!file)
    return false;
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  std::fprintf(file, "P5\n%d %d\n255\n", width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      std::fputc(data[y * stride + x * 4 + 1], file); // green of xRGB
  return std::fclose(file) == 0;
}

} // namespace

int main(int argc, char** argv) {
  BarcodeSpec spec{};
  if (argc < 4 || !parse_symbology(argv[1], spec.symbology)) {
    std::fprintf(stderr, "usage: barcode-image SYMBOLOGY HEX-DATA OUT [key=value…]\n");
    return 2;
  }
  spec.data = from_hex(argv[2]);
  for (int i = 4; i < argc; ++i) {
    std::string_view arg = argv[i];
    const std::size_t equals = arg.find('=');
    if (equals != std::string_view::npos)
      set_option(spec, arg.substr(0, equals), std::string(arg.substr(equals + 1)));
  }
  auto drawing = draw_barcode(spec);
  if (!drawing) {
    std::printf("error %s\n", drawing.error().one_line().c_str());
    return 1;
  }
  const int margin = 20 * spec.module_width + 20;
  std::printf("size %d %d\nmargin %d\n", drawing->width, drawing->height, margin);
  for (const TextItem& text : drawing->texts)
    std::printf("text %d %d %d %d %s\n", text.x, text.y, text.height, text.width,
                text.text.c_str());

  cairo_surface_t* surface = cairo_image_surface_create(
      CAIRO_FORMAT_RGB24, drawing->width + 2 * margin, drawing->height + 2 * margin);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_translate(cr, margin, margin);
  fill_barcode_marks(cr, *drawing);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  const std::string_view out = argv[3];
  const bool written = out.ends_with(".png")
                           ? cairo_surface_write_to_png(surface, argv[3]) == CAIRO_STATUS_SUCCESS
                           : write_pgm(surface, argv[3]);
  cairo_surface_destroy(surface);
  return written ? 0 : 1;
}
