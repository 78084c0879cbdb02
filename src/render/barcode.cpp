// SPDX-License-Identifier: GPL-3.0-or-later
#include "render/barcode.hpp"

#include "render/code128.hpp"

#include <cairo.h>
#include <zint.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <optional>
#include <string_view>

namespace vexl::render {

namespace {

// The longest field data each symbology takes: above what a label can hold
// (or the symbology's own capacity), so nothing is spent on hostile data.
std::size_t max_data(Symbology symbology) {
  switch (symbology) {
  case Symbology::Code128:
    return kCode128MaxData;
  case Symbology::Code39:
  case Symbology::Interleaved2of5:
    return 256;
  case Symbology::Ean13:
  case Symbology::UpcA:
    return 32;
  case Symbology::Qr:
    return 7100;
  case Symbology::DataMatrix:
    return 3200;
  case Symbology::Pdf417:
    return 2800;
  case Symbology::MaxiCode:
    return 160;
  case Symbology::Aztec:
    return 3200;
  case Symbology::Codabar:
  case Symbology::Code93:
  case Symbology::Code11:
    return 256;
  case Symbology::Ean8:
    return 32;
  case Symbology::DataBar:
    return 256;
  case Symbology::MicroPdf417:
    return 400;
  case Symbology::Msi:
  case Symbology::Plessey:
  case Symbology::Postal:
    return 64;
  case Symbology::CodablockF:
    return 2000;
  case Symbology::EanAddOn:
    return 16;
  case Symbology::UpcE:
    return 32;
  case Symbology::Logmars:
    return 256;
  }
  // Reached only for a value outside the enumerators. A limit of 0 makes draw_barcode refuse any
  // non-empty data, and empty data then fails later with "unknown symbology".
  return 0;
}

// Gives the name that draw_barcode puts into every error's context as "encode <name>". The last
// return covers values outside the enumerators.
const char* name_of(Symbology symbology) {
  switch (symbology) {
  case Symbology::Code128:
    return "Code 128";
  case Symbology::Code39:
    return "Code 39";
  case Symbology::Ean13:
    return "EAN-13";
  case Symbology::UpcA:
    return "UPC-A";
  case Symbology::Interleaved2of5:
    return "Interleaved 2 of 5";
  case Symbology::Qr:
    return "QR Code";
  case Symbology::DataMatrix:
    return "Data Matrix";
  case Symbology::Pdf417:
    return "PDF417";
  case Symbology::MaxiCode:
    return "MaxiCode";
  case Symbology::Aztec:
    return "Aztec";
  case Symbology::Codabar:
    return "Codabar";
  case Symbology::Code93:
    return "Code 93";
  case Symbology::Code11:
    return "Code 11";
  case Symbology::Ean8:
    return "EAN-8";
  case Symbology::DataBar:
    return "GS1 DataBar";
  case Symbology::MicroPdf417:
    return "MicroPDF417";
  case Symbology::Msi:
    return "MSI";
  case Symbology::Plessey:
    return "Plessey";
  case Symbology::CodablockF:
    return "Codablock F";
  case Symbology::EanAddOn:
    return "UPC/EAN extension";
  case Symbology::Postal:
    return "postal code";
  case Symbology::UpcE:
    return "UPC-E";
  case Symbology::Logmars:
    return "LOGMARS";
  }
  return "barcode";
}

// The parameters within what a printer accepts.
BarcodeSpec clamped(BarcodeSpec spec) {
  // Clamps each parameter into a fixed range, so the draw functions need no checks of their own. A
  // module width of 0 becomes 1 dot. A ratio of 3.7 becomes 3.0, and a NaN or infinite ratio also
  // becomes 3.0. Error correction and columns get wider limits for Aztec only: 99 is a percentage
  // and 300 is its largest size code, and draw_aztec checks that code further. The resolution is
  // held between 100 and 600 dpi.
  spec.module_width = std::clamp(spec.module_width, 1, 10);
  spec.wide_to_narrow =
      std::isfinite(spec.wide_to_narrow) ? std::clamp(spec.wide_to_narrow, 2.0, 3.0) : 3.0;
  spec.height = std::clamp(spec.height, 1, 32000);
  spec.magnification = std::clamp(spec.magnification, 0, 100);
  spec.error_correction =
      std::clamp(spec.error_correction, 0, spec.symbology == Symbology::Aztec ? 99 : 8);
  spec.columns = std::clamp(spec.columns, 0, spec.symbology == Symbology::Aztec ? 300 : 144);
  spec.rows = std::clamp(spec.rows, 0, 144);
  spec.dpi = std::clamp(spec.dpi, 100, 600);
  return spec;
}

// Interpretation line: a box a little taller than nine modules, one module
// away from the bars.
int text_height(const BarcodeSpec& spec) {
  // Grows with the module width but is never under 10 dots: a module width of 1 gives 10 dots, and
  // a width of 3 gives 27.
  return std::max(10, 9 * spec.module_width);
}
int text_gap(const BarcodeSpec& spec) {
  return spec.module_width;
}

// Bars from alternating bar and space widths in dots, bar first.
BarcodeDrawing bars_from_elements(const std::vector<int>& widths, int height) {
  // Even indices are bars and odd ones are spaces; x advances by every element, so spaces leave
  // gaps. For example, widths {2,1,3} give bars at x=0 (2 wide) and x=3 (3 wide), and a drawing 6
  // wide.
  BarcodeDrawing drawing;
  int x = 0;
  for (std::size_t i = 0; i < widths.size(); ++i) {
    if (i % 2 == 0)
      drawing.bars.push_back({x, 0, widths[i], height});
    x += widths[i];
  }
  drawing.width = x;
  drawing.height = height;
  return drawing;
}

// Alternating run lengths of a module row, bar first.
std::vector<int> runs_of(const std::vector<bool>& modules) {
  // When the row starts with a space, the first run pushed is a zero-length bar, so even indices
  // stay bars for bars_from_elements. For example, {1,1,0,1} gives {2,1,1}, {0,1} gives {0,1,1},
  // and an empty row gives no runs.
  std::vector<int> runs;
  bool bar = true;
  for (std::size_t i = 0; i < modules.size();) {
    std::size_t end = i;
    while (end < modules.size() && modules[end] == bar)
      ++end;
    runs.push_back(static_cast<int>(end - i));
    i = end;
    bar = !bar;
  }
  return runs;
}

// A centred interpretation line below the bars, or above them (the bars then
// move down).
void add_centred_text(BarcodeDrawing& drawing, std::string text, const BarcodeSpec& spec) {
  if (!spec.interpretation_line || text.empty())
    return;
  // Must be called after the drawing's width and height are final, because the text box spans the
  // full width and is placed against the current height. In both branches the drawing grows by one
  // text height plus the gap.
  const int height = text_height(spec), gap = text_gap(spec);
  if (spec.interpretation_above) {
    // Moves the bars down by the text height plus the gap, so that the line sits at y=0 above
    // them.
    for (Rect& bar : drawing.bars)
      bar.y += height + gap;
    drawing.texts.push_back({std::move(text), 0, 0, height, drawing.width});
  } else {
    drawing.texts.push_back({std::move(text), 0, drawing.height + gap, height, drawing.width});
  }
  drawing.height += height + gap;
}

// Deleter, so that every symbol from ZBarcode_Create is freed when its ZintSymbol goes out of
// scope, including on the early failure returns.
struct ZintDelete {
  void operator()(zint_symbol* symbol) const { ZBarcode_Delete(symbol); }
};
using ZintSymbol = std::unique_ptr<zint_symbol, ZintDelete>;

// Sets DATA_MODE before `configure` runs, so a caller may still replace the input mode; the Data
// Matrix GS1 path and DataBar do this. Statuses below ZINT_ERROR are warnings and still return the
// symbol. An error returns zint's own errtxt. The int cast of the size stays small because
// draw_barcode has already bounded the data by max_data.
template <class Configure>
Result<ZintSymbol> zint_encode(int symbology, std::string_view data, Configure configure) {
  ZintSymbol symbol(ZBarcode_Create());
  if (!symbol)
    return fail("out of memory");
  symbol->symbology = symbology;
  symbol->input_mode = DATA_MODE;
  configure(*symbol);
  const int status =
      ZBarcode_Encode(symbol.get(), reinterpret_cast<const unsigned char*>(data.data()),
                      static_cast<int>(data.size()));
  if (status >= ZINT_ERROR)
    return fail(symbol->errtxt);
  return symbol;
}

// Reads the module from the row's packed bytes: byte column>>3, bit column&7. For example, column
// 10 reads bit 2 of byte 1.
bool module_set(const zint_symbol& symbol, int row, int column) {
  return (symbol.encoded_data[row][column >> 3] >> (column & 7)) & 1;
}

// One flag per column across the symbol's width. Row 0 is the only row the one-row symbologies
// use.
std::vector<bool> module_row(const zint_symbol& symbol, int row) {
  std::vector<bool> modules(static_cast<std::size_t>(symbol.width));
  for (int column = 0; column < symbol.width; ++column)
    modules[static_cast<std::size_t>(column)] = module_set(symbol, row, column);
  return modules;
}

// zint's human-readable text, read up to its terminating NUL.
std::string zint_text(const zint_symbol& symbol) {
  return reinterpret_cast<const char*>(symbol.text);
}

// Keeps the characters 0 to 9 in order and drops everything else. For example, "A12-3" gives
// "123".
std::string digits_only(std::string_view data) {
  std::string digits;
  for (char c : data)
    if (c >= '0' && c <= '9')
      digits += c;
  return digits;
}

// The first `count` digits of the data, zeros in front of fewer, as the
// fixed-length symbologies take them; fails without a digit.
Result<std::string> fixed_digits(std::string_view data, std::size_t count) {
  // Truncates to `count` first and only then pads. With count 7, "12345" becomes "0012345" and
  // "123456789" becomes "1234567"; data with no digit, such as "ABC", fails.
  std::string digits = digits_only(data).substr(0, count);
  if (digits.empty())
    return fail("no digits");
  digits.insert(0, count - digits.size(), '0');
  return digits;
}

Result<BarcodeDrawing> draw_code128(const BarcodeSpec& spec) {
  // The bars come from the project's own Code 128 encoder rather than zint. Each run of modules is
  // scaled to module_width dots.
  auto symbol = encode_code128(spec.data, spec.mode, spec.check_digit);
  if (!symbol)
    return fail(std::move(symbol.error()));
  std::vector<int> widths = runs_of(code128_modules(symbol->values));
  for (int& width : widths)
    width *= spec.module_width;
  BarcodeDrawing drawing = bars_from_elements(widths, spec.height);
  add_centred_text(drawing, symbol->text, spec);
  return drawing;
}

// Code 39 and Interleaved 2 of 5: narrow elements one module, wide ones the
// ratio's multiple of it.
Result<BarcodeDrawing> draw_two_width(const BarcodeSpec& spec, int symbology) {
  // Interleaved 2 of 5 holds digits only: the printer draws the digits of
  // the data and passes over anything else, ^BC's invocation codes included.
  std::string data = symbology == BARCODE_C25INTER ? digits_only(spec.data) : spec.data;
  // Default for the check-digit switch; the symbology branches below replace it where it means
  // something else.
  int option = spec.check_digit ? 1 : 0;
  if (symbology == BARCODE_CODABAR) {
    // Codabar's start character comes from extra's low byte and its stop character from the next
    // byte. For example, extra = 'A' | ('B' << 8) wraps the data as "A…B".
    const char start = static_cast<char>(spec.extra & 0xFF),
               stop = static_cast<char>(spec.extra >> 8);
    data = start + data + stop;
    option = 0;
  } else if (symbology == BARCODE_MSI_PLESSEY) {
    // For MSI, `extra` goes to zint's option_2 unchanged.
    option = spec.extra;
  } else if (symbology == BARCODE_PLESSEY) {
    option = 0;
  } else if (symbology == BARCODE_CODE11) {
    option = spec.check_digit ? 1 : 0; // zint: 0 two check digits, 1 one
  } else if (symbology == BARCODE_LOGMARS) {
    option = 1; // the check character is not optional in LOGMARS
    // LOGMARS lowercase letters are raised to uppercase before encoding, so that lowercase data is
    // drawn as its uppercase form.
    for (char& c : data)
      if (c >= 'a' && c <= 'z')
        c = static_cast<char>(c - 'a' + 'A');
  }
  auto symbol = zint_encode(symbology, data, [&](zint_symbol& s) { s.option_2 = option; });
  if (!symbol)
    return fail(std::move(symbol.error()));
  // Rounds half away from zero. For example, module_width 3 with ratio 2.5 gives narrow 3 and wide
  // lround(7.5) = 8 dots.
  const int narrow = spec.module_width;
  const int wide = static_cast<int>(std::lround(spec.module_width * spec.wide_to_narrow));
  std::vector<int> widths = runs_of(module_row(**symbol, 0));
  for (int& width : widths)
    width = width == 1 ? narrow : wide;
  BarcodeDrawing drawing = bars_from_elements(widths, spec.height);
  add_centred_text(drawing, zint_text(**symbol), spec);
  return drawing;
}

// The bars of a symbol's first row, each module `module_width` dots wide.
BarcodeDrawing bars_in_modules(const zint_symbol& symbol, int module_width, int height) {
  // Uses zint's first row only. Run lengths are in modules and are scaled to dots here.
  std::vector<int> widths = runs_of(module_row(symbol, 0));
  for (int& width : widths)
    width *= module_width;
  return bars_from_elements(widths, height);
}

// The EAN and UPC guard bars reach down beside the interpretation line, half
// its height: those whose module `in_guard` names.
template <class InGuard>
void lengthen_guards(BarcodeDrawing& drawing, int module_width, int line_height,
                     const InGuard& in_guard) {
  // bar.x / module_width turns the bar's left edge back into a module index, so a bar is judged
  // only by the module where it starts. For example, with a 27-dot text line each guard grows by
  // 13 dots.
  for (Rect& bar : drawing.bars)
    if (in_guard(bar.x / module_width))
      bar.h += line_height / 2;
}

// Symbologies of modules one to four wide: each module `module_width` dots.
Result<BarcodeDrawing> draw_modules(const BarcodeSpec& spec, int symbology, int option_2) {
  // For symbologies whose elements are whole multiples of one module, unlike draw_two_width's
  // narrow/wide mapping. zint's text becomes the interpretation line.
  auto symbol = zint_encode(symbology, spec.data, [&](zint_symbol& s) { s.option_2 = option_2; });
  if (!symbol)
    return fail(std::move(symbol.error()));
  BarcodeDrawing drawing = bars_in_modules(**symbol, spec.module_width, spec.height);
  add_centred_text(drawing, zint_text(**symbol), spec);
  return drawing;
}

// EAN-8: seven digits and the check digit in two groups of four.
Result<BarcodeDrawing> draw_ean8(const BarcodeSpec& spec) {
  // The bars are drawn with the interpretation line switched off, so that zint's text is not
  // added. The line is then built here from the seven digits and the computed check digit.
  auto fixed = fixed_digits(spec.data, 7);
  if (!fixed)
    return fail(std::move(fixed.error()));
  std::string digits = std::move(*fixed);
  BarcodeSpec plain = spec;
  plain.data = digits;
  plain.interpretation_line = false;
  auto drawing = draw_modules(plain, BARCODE_EANX, 0);
  if (!drawing || !spec.interpretation_line)
    return drawing;
  const std::string text = digits + mod10_check_digit(digits);
  if (spec.interpretation_above) {
    add_centred_text(*drawing, text, spec);
    return drawing;
  }
  // The 67 modules run as follows: guard 0–2, left digits 3–30, centre guard 31–35, right digits
  // 36–63, end guard 64–66. Each group of four sits under its 28 modules, one text gap below the
  // bars.
  const int mw = spec.module_width, height = text_height(spec), y = spec.height + text_gap(spec);
  lengthen_guards(*drawing, mw, height, [](int module) {
    return module < 3 || (module >= 31 && module < 36) || module >= 64;
  });
  drawing->texts.push_back({text.substr(0, 4), 3 * mw, y, height, 28 * mw});
  drawing->texts.push_back({text.substr(4, 4), 36 * mw, y, height, 28 * mw});
  // The lengthened guards reach half a text height below the bars, so they end inside this height.
  drawing->height = y + height;
  return drawing;
}

// EAN-13 and UPC-A: the digits in groups under the bars, the guard bars
// reaching down between them.
Result<BarcodeDrawing> draw_ean_upc(const BarcodeSpec& spec, bool upc) {
  // Pads or truncates the data to 12 digits for EAN-13 or 11 for UPC-A, and zint is given these
  // without a check digit. The interpretation line appends the check digit computed here, so the
  // line has 13 or 12 characters.
  const std::size_t length = upc ? 11 : 12;
  auto fixed = fixed_digits(spec.data, length);
  if (!fixed)
    return fail(std::move(fixed.error()));
  std::string digits = std::move(*fixed);
  auto symbol = zint_encode(upc ? BARCODE_UPCA : BARCODE_EANX, digits, [](zint_symbol&) {});
  if (!symbol)
    return fail(std::move(symbol.error()));
  const int mw = spec.module_width;
  BarcodeDrawing drawing = bars_in_modules(**symbol, mw, spec.height);
  std::string text = digits + mod10_check_digit(digits);
  if (!spec.interpretation_line)
    return drawing;
  if (spec.interpretation_above) {
    add_centred_text(drawing, text, spec);
    return drawing;
  }
  // Module ranges that count as guards. EAN-13 has 95 modules: guards at 0–2 and 92–94 and a
  // centre at 45–49. UPC-A also lengthens the first and last digit's seven modules, which gives
  // 0–9 and 85–94.
  auto in_guard = [&](int module) {
    const int first = upc ? 10 : 3, last = upc ? 85 : 92;
    return module < first || (module >= 45 && module < 50) || module >= last;
  };
  const int height = text_height(spec), y = spec.height + text_gap(spec);
  lengthen_guards(drawing, mw, height, in_guard);
  const int half = upc ? 35 : 42;
  // The first digit is drawn left of the bars, so x is negative (−9 modules) and the drawing's
  // origin stays at the first bar.
  drawing.texts.push_back({text.substr(0, 1), -9 * mw, y, height, 7 * mw});
  // EAN-13 splits as 1, 6 and 6 digits, with each group of six under 42 modules. UPC-A splits as
  // 1, 5, 5 and 1, with each group of five under 35 modules starting after the lengthened digit.
  drawing.texts.push_back({text.substr(1, upc ? 5 : 6), (upc ? 10 : 3) * mw, y, height, half * mw});
  drawing.texts.push_back({text.substr(upc ? 6 : 7, upc ? 5 : 6), 50 * mw, y, height, half * mw});
  if (upc)
    drawing.texts.push_back({text.substr(11), 97 * mw, y, height, 7 * mw});
  drawing.height = y + height;
  return drawing;
}

// UPC-E's six digits for the ten of a UPC-A number in number system 0
// (five of the manufacturer's, five of the product's), by the zero
// suppression rules; nothing when the number has too few zeros where the
// rules need them.
std::optional<std::string> zero_suppressed(std::string_view ten) {
  // `ten` is always ten digits here, from fixed_digits. The rules are tried in order, and the
  // first that fits wins. For example, maker 01200 with product 00034 gives "010342" (last digit
  // 0–2 of the maker). Maker 12300 with product 00045 gives "123453". Maker 12340 with product
  // 00005 gives "123454". Maker 12345 with product 00007 gives "123457".
  const std::string_view maker = ten.substr(0, 5), product = ten.substr(5, 5);
  const auto zeros = [](std::string_view digits) {
    return digits.find_first_not_of('0') == std::string_view::npos;
  };
  std::string six;
  if (maker.substr(3) == "00" && maker[2] <= '2' && zeros(product.substr(0, 2))) {
    six = std::string(maker.substr(0, 2)) + std::string(product.substr(2)) + maker[2];
  } else if (maker.substr(3) == "00" && zeros(product.substr(0, 3))) {
    six = std::string(maker.substr(0, 3)) + std::string(product.substr(3)) + '3';
  } else if (maker[4] == '0' && zeros(product.substr(0, 4))) {
    six = std::string(maker.substr(0, 4)) + product[4] + '4';
  } else if (maker[4] != '0' && zeros(product.substr(0, 4)) && product[4] >= '5') {
    six = std::string(maker) + product[4];
  } else {
    return std::nullopt;
  }
  return six;
}

// UPC-E: the number system, six digits and the check digit, the first and
// the last beside the bars, the guards reaching down beside the six.
Result<BarcodeDrawing> draw_upce(const BarcodeSpec& spec) {
  // Ten digits are the UPC-A manufacturer and product numbers. zint receives number system 0
  // followed by the six suppressed digits.
  auto fixed = fixed_digits(spec.data, 10);
  if (!fixed)
    return fail(std::move(fixed.error()));
  std::string digits = std::move(*fixed);
  const auto six = zero_suppressed(digits);
  if (!six)
    return fail("UPC-A number " + digits + " has no zero-suppressed form");
  auto symbol = zint_encode(BARCODE_UPCE, "0" + *six, [](zint_symbol&) {});
  if (!symbol)
    return fail(std::move(symbol.error()));
  const int mw = spec.module_width;
  BarcodeDrawing drawing = bars_in_modules(**symbol, mw, spec.height);
  if (!spec.interpretation_line)
    return drawing;
  // zint gives the number system, the six digits and the check digit.
  std::string text = zint_text(**symbol);
  // Exactly eight characters are expected from zint: number system, six digits, check. Anything
  // else is refused before it is split into positions.
  if (text.size() != 8)
    return fail("unexpected UPC-E text " + text);
  if (!spec.check_digit)
    text.pop_back();
  if (spec.interpretation_above) {
    add_centred_text(drawing, text, spec);
    return drawing;
  }
  const int height = text_height(spec), y = spec.height + text_gap(spec);
  // UPC-E has 51 modules: a start guard at 0–2 and an end guard at 45–50. The six digits sit over
  // modules 3–44.
  lengthen_guards(drawing, mw, height, [](int module) { return module < 3 || module >= 45; });
  drawing.texts.push_back({text.substr(0, 1), -9 * mw, y, height, 7 * mw});
  drawing.texts.push_back({text.substr(1, 6), 3 * mw, y, height, 42 * mw});
  // The check digit drawn right of the bars appears only when check_digit is set. text.pop_back
  // above already removed it otherwise.
  if (spec.check_digit)
    drawing.texts.push_back({text.substr(7), 53 * mw, y, height, 7 * mw});
  drawing.height = y + height;
  return drawing;
}

// Module rows as bars: each row `row_height` dots high, modules `module` dots wide.
BarcodeDrawing matrix_drawing(const zint_symbol& symbol, int module, int row_height) {
  // Each horizontal run of dark modules in a row becomes one rectangle, and light modules add
  // nothing. For example, row 0 reading 1,1,0,1 with module 2 and row_height 6 gives (0,0,4,6) and
  // (6,0,2,6). Stacked symbologies pass a row height different from the module width.
  BarcodeDrawing drawing;
  for (int row = 0; row < symbol.rows; ++row) {
    std::vector<bool> modules = module_row(symbol, row);
    for (int column = 0; column < symbol.width;) {
      if (!modules[static_cast<std::size_t>(column)]) {
        ++column;
        continue;
      }
      int end = column;
      while (end < symbol.width && modules[static_cast<std::size_t>(end)])
        ++end;
      drawing.bars.push_back(
          {column * module, row * row_height, (end - column) * module, row_height});
      column = end;
    }
  }
  drawing.width = symbol.width * module;
  drawing.height = symbol.rows * row_height;
  return drawing;
}

// The default module of a QR code at the printer's resolution.
int qr_default_module(int dpi) {
  // Since dpi is already 100–600, every resolution maps to 1, 2, 3 or 6 dots. For example, 203 dpi
  // gives 2, and 600 gives 6.
  return dpi <= 150 ? 1 : dpi <= 203 ? 2 : dpi <= 300 ? 3 : 6;
}

struct QrField {
  int level; // zint's 1..4 for L, M, Q, H
  std::string_view data;
};

// ^BQ field data: "<level><input mode>,<data>", the manual input mode
// naming the character mode first (N, A, K, or B with a four-digit count).
QrField qr_field(std::string_view data, int fallback_level) {
  constexpr std::string_view kLevels = "LMQH";
  // Starts with the fallback level: error_correction clamped to 0–3, then shifted to zint's 1–4.
  // The whole data is used when the prefix below does not parse.
  QrField field{std::clamp(fallback_level, 0, 3) + 1, data};
  // The prefix is parsed only when the first three characters are a level letter, A or M, and a
  // comma. Anything else keeps the data unchanged.
  if (data.size() < 3 || kLevels.find(data[0]) == std::string_view::npos ||
      (data[1] != 'A' && data[1] != 'M') || data[2] != ',')
    return field;
  field.level = static_cast<int>(kLevels.find(data[0])) + 1;
  field.data = data.substr(3);
  if (data[1] == 'M' && !field.data.empty()) {
    // In manual mode the character-mode letter is skipped, along with four more characters after
    // B. For example, "HM,B0005hello" gives level 4 and "hello". "QA,DATA" gives level 3 and
    // "DATA". The skip never runs past the end.
    const std::size_t skip = field.data[0] == 'B' ? 5 : 1;
    field.data = field.data.substr(std::min(skip, field.data.size()));
  }
  return field;
}

Result<BarcodeDrawing> draw_qr(const BarcodeSpec& spec) {
  const QrField field = qr_field(spec.data, spec.error_correction);
  auto symbol =
      zint_encode(BARCODE_QRCODE, field.data, [&](zint_symbol& s) { s.option_1 = field.level; });
  if (!symbol)
    return fail(std::move(symbol.error()));
  // A magnification is capped at 10 dots per module. Zero falls back to the resolution's default,
  // and modules are square.
  const int module =
      spec.magnification ? std::min(spec.magnification, 10) : qr_default_module(spec.dpi);
  return matrix_drawing(**symbol, module, module);
}

// zint's size number of an ECC 200 symbol of `rows` × `columns`, 0 for none.
int data_matrix_size(int rows, int columns) {
  static constexpr int kSquare[] = {10, 12, 14, 16, 18, 20, 22, 24, 26,  32,  36,  40,
                                    44, 48, 52, 64, 72, 80, 88, 96, 104, 120, 132, 144};
  static constexpr int kRectangles[][2] = {{8, 18},  {8, 32},  {12, 26},
                                           {12, 36}, {16, 36}, {16, 48}};
  // Square sizes map to 1–24 in table order, and the listed rectangles to 25–30. For example,
  // 12×12 gives 2, 8×18 gives 25, and 10×20 gives 0. Rows and columns of 0 also give 0, which
  // leaves the size to zint.
  for (int i = 0; i < 24; ++i)
    if (rows == kSquare[i] && columns == kSquare[i])
      return i + 1;
  for (int i = 0; i < 6; ++i)
    if (rows == kRectangles[i][0] && columns == kRectangles[i][1])
      return 25 + i;
  return 0;
}

// ^BX data after its escapes: the bytes, and whether a leading FNC1 makes
// it GS1. GS1 data goes to zint as bracketed element strings; zint puts
// FNC1 after an element string whose length the first two digits of its
// application identifier do not fix, as the sender's FNC1 did.
struct DataMatrixData {
  std::string text;
  bool gs1 = false;
};

bool digit(char c) {
  return c >= '0' && c <= '9';
}

Result<DataMatrixData> data_matrix_data(std::string_view data, char escape) {
  if (escape == 0)
    return DataMatrixData{std::string(data), false};
  constexpr char kFnc1 = '\0'; // a marker; a NUL byte in GS1 data is refused below
  std::string bytes;
  std::vector<std::size_t> fnc1_at;
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (data[i] != escape) {
      bytes += data[i];
      continue;
    }
    // An escape at the very end reads as code '\0' and fails in the last branch.
    const char code = i + 1 < data.size() ? data[i + 1] : '\0';
    if (code == '1') {
      // Records where FNC1 occurs so that the data can be split there afterwards. The marker byte
      // only keeps the positions in place, and it is the recorded offsets that are read back.
      fnc1_at.push_back(bytes.size());
      bytes += kFnc1;
      ++i;
    } else if (code == 'd' && i + 4 < data.size() && digit(data[i + 2]) && digit(data[i + 3]) &&
               digit(data[i + 4])) {
      const int value = (data[i + 2] - '0') * 100 + (data[i + 3] - '0') * 10 + (data[i + 4] - '0');
      if (value > 255)
        return fail("escape d" + std::string(data.substr(i + 2, 3)) + " is above 255");
      bytes += static_cast<char>(value);
      i += 4;
    } else if (code >= '@' && code <= 'Z') {
      bytes += static_cast<char>(code - '@');
      ++i;
    } else {
      return fail(std::string("escape ") + escape + (code ? std::string(1, code) : "") +
                  " is not one we draw");
    }
  }
  if (fnc1_at.empty())
    return DataMatrixData{std::move(bytes), false};
  // FNC1 anywhere but first fails, so GS1 is chosen only by a leading FNC1.
  if (fnc1_at.front() != 0)
    return fail("FNC1 inside data that is not GS1");
  DataMatrixData out{"", true};
  for (std::size_t k = 0; k < fnc1_at.size(); ++k) {
    // Each element runs from just after one FNC1 to the next FNC1 or the end. Two adjacent FNC1s
    // give an empty element, which is skipped.
    const std::size_t from = fnc1_at[k] + 1;
    const std::size_t to = k + 1 < fnc1_at.size() ? fnc1_at[k + 1] : bytes.size();
    const std::string_view element = std::string_view(bytes).substr(from, to - from);
    if (element.empty())
      continue;
    // A NUL still inside an element can only be a literal byte, for example from "_d000", because
    // the markers lie on the element boundaries. Such an element is refused.
    if (element.size() < 3 || !digit(element[0]) || !digit(element[1]) ||
        element.find(kFnc1) != std::string_view::npos)
      return fail("GS1 data that does not start with an application identifier");
    // The first two digits go in brackets and the rest follows. For example, FNC1 then "01123"
    // becomes "[01]123".
    out.text += '[';
    out.text += element.substr(0, 2);
    out.text += ']';
    out.text += element.substr(2);
  }
  if (out.text.empty())
    return fail("GS1 data without element strings");
  return out;
}

Result<BarcodeDrawing> draw_data_matrix(const BarcodeSpec& spec) {
  const int size = data_matrix_size(spec.rows, spec.columns);
  auto data = data_matrix_data(spec.data, spec.escape);
  if (!data)
    return fail(std::move(data.error()));
  // Every attempt passes DM_SQUARE. GS1 data replaces DATA_MODE with GS1 mode, with zint's element
  // checks turned off.
  auto encode = [&](int chosen) {
    return zint_encode(BARCODE_DATAMATRIX, data->text, [&](zint_symbol& s) {
      s.option_2 = chosen;
      s.option_3 = DM_SQUARE;
      if (data->gs1)
        s.input_mode = GS1_MODE | GS1NOCHECK_MODE;
    });
  };
  auto symbol = encode(size);
  // Falls back to a size of 0, which leaves the choice to zint, only when a size was asked for. A
  // failure with size 0 is returned as it is.
  if (!symbol && size) // the asked size is too small: the printer grows the symbol
    symbol = encode(0);
  if (!symbol)
    return fail(std::move(symbol.error()));
  // Unlike QR and Aztec, the magnification is not capped at 10 here. It is at most 100 after
  // clamping.
  const int module = spec.magnification ? spec.magnification : spec.module_width;
  return matrix_drawing(**symbol, module, module);
}

Result<BarcodeDrawing> draw_pdf417(const BarcodeSpec& spec) {
  // An extra of 1 picks zint's compact PDF417. The columns are limited to 30. The rows are passed
  // only from 3 upward and limited to 90, and anything lower becomes 0.
  auto symbol = zint_encode(spec.extra == 1 ? BARCODE_PDF417COMP : BARCODE_PDF417, spec.data,
                            [&](zint_symbol& s) {
                              s.option_1 = std::clamp(spec.error_correction, 0, 8);
                              s.option_2 = std::min(spec.columns, 30);
                              s.option_3 = spec.rows >= 3 ? std::min(spec.rows, 90) : 0;
                            });
  if (!symbol)
    return fail(std::move(symbol.error()));
  // Modules are module_width wide. Each row is `magnification` dots high, or three module widths
  // when magnification is 0.
  const int row_height = spec.magnification ? spec.magnification : 3 * spec.module_width;
  return matrix_drawing(**symbol, spec.module_width, row_height);
}

// MaxiCode geometry in units of the hexagons' width X: rows 0.866 X apart,
// odd rows shifted half a hexagon to the right, the bullseye's rings
// between diameters d1..d2, d3..d4, d5..d6 with d1 a hexagon's height and
// d6 = 9 X.
constexpr double kRowPitch = 0.8660254;
// 2/√3: the point-to-point height of a hexagon whose flat sides are one width X apart. This is the
// d1 in the comment above.
constexpr double kHexHeight = 1.1547005;
// Together with the 30.5 hexagon widths across the symbol, this gives the hexagon width in dots in
// draw_maxicode.
constexpr double kMaxiWidthMm = 28.14;

std::vector<Point> circle(Point centre, double radius) {
  // The circle is approximated by 72 points, 5° apart, starting at angle 0 on the right of the
  // centre.
  constexpr int kSegments = 72;
  std::vector<Point> points;
  for (int i = 0; i < kSegments; ++i) {
    const double angle = 2 * std::numbers::pi * i / kSegments;
    points.push_back({centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle)});
  }
  return points;
}

std::vector<Point> hexagon(Point centre, double x) {
  // The hexagon has points at top and bottom, half a width to either side for the vertical sides,
  // and its vertices at ±tip and ±tip/2.
  const double half = x / 2, tip = kHexHeight * x / 2;
  return {{centre.x, centre.y - tip},
          {centre.x + half, centre.y - tip / 2},
          {centre.x + half, centre.y + tip / 2},
          {centre.x, centre.y + tip},
          {centre.x - half, centre.y + tip / 2},
          {centre.x - half, centre.y - tip / 2}};
}

// ^BD's high-priority message at the start of modes 2 and 3: class of
// service (3), country (3), postal code (9 digits or 6 characters); zint
// wants the postal code, country and class in that order.
struct MaxiFields {
  // `primary` is rebuilt in zint's order, so it is owned. `secondary` points into the caller's
  // data and is only valid while that data lives.
  std::string primary;
  std::string_view secondary;
};

Result<MaxiFields> maxi_fields(std::string_view data, int mode) {
  // Modes other than 2 and 3 have no high-priority message, and all the data goes to the secondary
  // message.
  if (mode != 2 && mode != 3)
    return MaxiFields{"", data};
  const std::size_t postal = mode == 2 ? 9 : 6;
  // Mode 2 needs at least 15 characters and mode 3 at least 12. For example, mode 2 with
  // "111222333333333rest" gives primary "333333333222111" and secondary "rest".
  if (data.size() < 6 + postal)
    return fail("the high-priority message is too short");
  std::string primary(data.substr(6, postal));
  primary += data.substr(3, 3);
  primary += data.substr(0, 3);
  return MaxiFields{primary, data.substr(6 + postal)};
}

Result<BarcodeDrawing> draw_maxicode(const BarcodeSpec& spec) {
  // Modes outside 2–6 fall back to 2.
  const int mode = spec.extra >= 2 && spec.extra <= 6 ? spec.extra : 2;
  auto fields = maxi_fields(spec.data, mode);
  if (!fields)
    return fail(std::move(fields.error()));
  auto symbol = zint_encode(BARCODE_MAXICODE, fields->secondary, [&](zint_symbol& s) {
    s.option_1 = mode;
    // The copy is cut to leave room for the NUL in zint's fixed buffer, so a long primary is
    // truncated and not overrun.
    const std::size_t length = fields->primary.copy(s.primary, sizeof s.primary - 1);
    s.primary[length] = '\0';
  });
  if (!symbol)
    return fail(std::move(symbol.error()));
  // The hexagon width in dots. For example, 203 dpi gives 203 × 28.14 / 25.4 / 30.5 ≈ 7.37 dots.
  const double x = spec.dpi * kMaxiWidthMm / 25.4 / 30.5;
  BarcodeDrawing drawing;
  for (int row = 0; row < (*symbol)->rows; ++row) {
    const double y = (row * kRowPitch + kHexHeight / 2) * x;
    // Even rows centre their first hexagon half a width in, and odd rows a full width in. That
    // makes the half-hexagon shift.
    const double shift = row % 2 ? x : x / 2;
    for (int column = 0; column < (*symbol)->width; ++column)
      if (module_set(**symbol, row, column))
        drawing.shapes.push_back({{hexagon({column * x + shift, y}, x)}});
  }
  // Covers 33 rows: 32 pitches from the first centre to the last, plus one hexagon height for the
  // top and bottom tips.
  const double height = (32 * kRowPitch + kHexHeight) * x;
  const Point centre{14.5 * x, height / 2};
  // The six bullseye diameters are evenly spaced from d1 to 9 X, so step ≈ 1.569 X. Ring 0 spans
  // diameters 1.155–2.724 X, and ring 2 spans 7.431–9 X.
  const double step = (9 - kHexHeight) / 5;
  for (int ring = 0; ring < 3; ++ring) {
    const double inner = (kHexHeight + 2 * ring * step) / 2, outer = inner + step / 2;
    // Outer and inner circles form one shape, so fill_barcode_marks' even-odd rule fills only the
    // ring between them.
    drawing.shapes.push_back({{circle(centre, outer * x), circle(centre, inner * x)}});
  }
  // For example, at 203 dpi, ceil(30.5 × 7.37) gives 225 dots.
  drawing.width = static_cast<int>(std::ceil(30.5 * x));
  drawing.height = static_cast<int>(std::ceil(height));
  return drawing;
}

Result<BarcodeDrawing> draw_aztec(const BarcodeSpec& spec) {
  const int size = spec.columns;
  const bool rune = size == 300;
  // The accepted size codes are 0 (zint chooses), 101–104, 201–232 and 300 (Aztec Rune). Any other
  // code fails before encoding.
  if (size != 0 && !rune && !(size >= 101 && size <= 104) && !(size >= 201 && size <= 232))
    return fail("size code " + std::to_string(size) + " is not one of Aztec's");
  auto symbol = zint_encode(rune ? BARCODE_AZRUNE : BARCODE_AZTEC, spec.data, [&](zint_symbol& s) {
    if (rune)
      return;
    if (size >= 101 && size <= 104)
      s.option_2 = size - 100; // compact, 1..4 layers
    else if (size >= 201)
      s.option_2 = size - 200 + 4; // full range, 1..32 layers
    else if (spec.error_correction > 0) {
      // zint's levels are 10, 23, 36 and 50 % and three codewords: the
      // smallest that gives at least the asked percentage.
      const int percent = spec.error_correction;
      // Used only when no size code is set. For example, 20 % gives level 2, 36 % gives 3, and
      // anything above 36 up to the clamped 99 gives 4.
      s.option_1 = percent <= 10 ? 1 : percent <= 23 ? 2 : percent <= 36 ? 3 : 4;
    }
  });
  if (!symbol)
    return fail(std::move(symbol.error()));
  const int module =
      spec.magnification ? std::min(spec.magnification, 10) : qr_default_module(spec.dpi);
  return matrix_drawing(**symbol, module, module);
}

// The one-row DataBar forms; the stacked ones and composites are not drawn.
Result<BarcodeDrawing> draw_databar(const BarcodeSpec& spec) {
  int symbology = 0;
  std::string data = spec.data;
  int input_mode = DATA_MODE;
  // Extras 1 and 2 share zint's DBAR_OMN and 5 is DBAR_LTD, all with the data cut to digits. Extra
  // 6 is DBAR_EXP, which takes GS1 data with parenthesised identifiers. Any other extra fails.
  switch (spec.extra) {
  case 1:
  case 2:
    symbology = BARCODE_DBAR_OMN;
    data = digits_only(data);
    break;
  case 5:
    symbology = BARCODE_DBAR_LTD;
    data = digits_only(data);
    break;
  case 6:
    symbology = BARCODE_DBAR_EXP;
    input_mode = GS1_MODE | GS1PARENS_MODE;
    break;
  default:
    return fail("type " + std::to_string(spec.extra) + " is not drawn");
  }
  auto symbol = zint_encode(symbology, data, [&](zint_symbol& s) { s.input_mode = input_mode; });
  if (!symbol)
    return fail(std::move(symbol.error()));
  // A symbol that zint stacks into several rows is refused rather than drawn as one.
  if ((*symbol)->rows != 1)
    return fail("more than one row");
  // Modules are 2 dots wide unless magnified, up to 10 dots. The single row takes the field's full
  // height.
  const int module = spec.magnification ? std::min(spec.magnification, 10) : 2;
  return matrix_drawing(**symbol, module, spec.height);
}

Result<BarcodeDrawing> draw_micro_pdf417(const BarcodeSpec& spec) {
  auto symbol = zint_encode(BARCODE_MICROPDF417, spec.data, [](zint_symbol&) {});
  if (!symbol)
    return fail(std::move(symbol.error()));
  // Each row is drawn spec.height dots high, so a symbol of n rows is n × height tall.
  return matrix_drawing(**symbol, spec.module_width, spec.height);
}

Result<BarcodeDrawing> draw_codablock(const BarcodeSpec& spec) {
  auto symbol = zint_encode(BARCODE_CODABLOCKF, spec.data, [&](zint_symbol& s) {
    s.option_1 = spec.rows;
    // Adds 5 to a requested column count because zint's count includes each row's fixed
    // characters. 0 is passed through unchanged.
    s.option_2 = spec.columns > 0 ? spec.columns + 5 : 0; // zint counts the row's fixed characters
  });
  if (!symbol)
    return fail(std::move(symbol.error()));
  return matrix_drawing(**symbol, spec.module_width, spec.height);
}

// Bars of several heights: zint gives each a column of module rows (the
// ascender, the tracker, the descender); the rows share `height` as zint's
// row heights share the symbol's.
Result<BarcodeDrawing> draw_postal(const BarcodeSpec& spec) {
  // 0 is POSTNET, 1 is PLANET and 3 is Intelligent Mail. Every other extra, 2 included, fails.
  const int symbology = spec.extra == 0   ? BARCODE_POSTNET
                        : spec.extra == 1 ? BARCODE_PLANET
                        : spec.extra == 3 ? BARCODE_USPS_IMAIL
                                          : 0;
  if (symbology == 0)
    return fail("type " + std::to_string(spec.extra) + " is not drawn");
  // Intelligent Mail: 20 digits of tracking code, then the routing code.
  std::string data = spec.data;
  // A hyphen is inserted only when the data runs past 20 characters and has none. For example, 31
  // digits become 20, "-", 11.
  if (symbology == BARCODE_USPS_IMAIL && data.size() > 20 && data.find('-') == std::string::npos)
    data.insert(20, 1, '-');
  auto symbol = zint_encode(symbology, data, [](zint_symbol&) {});
  if (!symbol)
    return fail(std::move(symbol.error()));
  const zint_symbol& z = **symbol;
  double total = 0;
  for (int row = 0; row < z.rows; ++row)
    total += z.row_height[row] > 0 ? z.row_height[row] : 1;
  BarcodeDrawing drawing;
  double y = 0;
  for (int row = 0; row < z.rows; ++row) {
    // The top and bottom of each row are rounded from the cumulative fraction, so adjacent rows
    // meet with no gap or overlap. For example, row heights 3, 2, 3 at 80 dots give 0–30, 30–50
    // and 50–80.
    const double share = (z.row_height[row] > 0 ? z.row_height[row] : 1) / total;
    const int top = static_cast<int>(std::lround(y * spec.height));
    y += share;
    const int bottom = static_cast<int>(std::lround(y * spec.height));
    for (int column = 0; column < z.width; ++column)
      if (module_set(z, row, column))
        drawing.bars.push_back({column * spec.module_width, top, spec.module_width, bottom - top});
  }
  drawing.width = z.width * spec.module_width;
  drawing.height = spec.height;
  add_centred_text(drawing, zint_text(z), spec);
  return drawing;
}

Result<BarcodeDrawing> draw_clamped(const BarcodeSpec& spec) {
  // The spec arrives already clamped. Each case passes the symbology's own zint constant or
  // options to a shared drawer.
  switch (spec.symbology) {
  case Symbology::Code128:
    return draw_code128(spec);
  case Symbology::Code39:
    return draw_two_width(spec, BARCODE_CODE39);
  case Symbology::Interleaved2of5:
    return draw_two_width(spec, BARCODE_C25INTER);
  case Symbology::Ean13:
    return draw_ean_upc(spec, false);
  case Symbology::UpcA:
    return draw_ean_upc(spec, true);
  case Symbology::Qr:
    return draw_qr(spec);
  case Symbology::DataMatrix:
    return draw_data_matrix(spec);
  case Symbology::Pdf417:
    return draw_pdf417(spec);
  case Symbology::MaxiCode:
    return draw_maxicode(spec);
  case Symbology::Aztec:
    return draw_aztec(spec);
  case Symbology::Codabar:
    return draw_two_width(spec, BARCODE_CODABAR);
  case Symbology::Code11:
    return draw_two_width(spec, BARCODE_CODE11);
  case Symbology::Code93:
    return draw_modules(spec, BARCODE_CODE93, spec.check_digit ? 1 : 0);
  case Symbology::Ean8:
    return draw_ean8(spec);
  case Symbology::DataBar:
    return draw_databar(spec);
  case Symbology::MicroPdf417:
    return draw_micro_pdf417(spec);
  case Symbology::Msi:
    return draw_two_width(spec, BARCODE_MSI_PLESSEY);
  case Symbology::Plessey:
    return draw_two_width(spec, BARCODE_PLESSEY);
  case Symbology::CodablockF:
    return draw_codablock(spec);
  case Symbology::EanAddOn: {
    const std::string digits = digits_only(spec.data);
    // Only 2 or 5 digits are accepted after non-digits are removed. They are then drawn as plain
    // EAN modules.
    if (digits.size() != 2 && digits.size() != 5)
      return fail("an extension holds 2 or 5 digits");
    BarcodeSpec add_on = spec;
    add_on.data = digits;
    return draw_modules(add_on, BARCODE_EANX, 0);
  }
  case Symbology::Postal:
    return draw_postal(spec);
  case Symbology::UpcE:
    return draw_upce(spec);
  case Symbology::Logmars:
    return draw_two_width(spec, BARCODE_LOGMARS);
  }
  return fail("unknown symbology");
}

} // namespace

Result<BarcodeDrawing> draw_barcode(const BarcodeSpec& spec) {
  // The length limit is checked on the unclamped spec, before any encoding. For example, an EAN-13
  // with 40 bytes fails as "data longer than 32 bytes" under "encode EAN-13". Draw errors get the
  // same context.
  const std::string context = std::string("encode ") + name_of(spec.symbology);
  if (spec.data.size() > max_data(spec.symbology))
    return fail(Error("data longer than " + std::to_string(max_data(spec.symbology)) + " bytes")
                    .context(context));
  auto drawing = draw_clamped(clamped(spec));
  if (!drawing)
    return fail(std::move(drawing.error()).context(context));
  return drawing;
}

void fill_barcode_marks(cairo_t* cr, const BarcodeDrawing& drawing) {
  // save/restore keeps the black source and the even-odd rule from reaching the caller's context.
  // cairo_new_path drops any path the caller left open.
  cairo_save(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_new_path(cr);
  // All bars go into one path and one fill, so touching or overlapping rectangles simply merge.
  for (const Rect& bar : drawing.bars)
    cairo_rectangle(cr, bar.x, bar.y, bar.w, bar.h);
  cairo_fill(cr);
  // Set after the bars and before the shapes. Each shape is filled on its own, so only its own
  // contours cancel each other, as the MaxiCode rings' inner circles do.
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  for (const Shape& shape : drawing.shapes) {
    for (const auto& contour : shape.contours) {
      if (contour.empty())
        continue;
      cairo_move_to(cr, contour.front().x, contour.front().y);
      for (const Point& point : contour)
        cairo_line_to(cr, point.x, point.y);
      cairo_close_path(cr);
    }
    cairo_fill(cr);
  }
  cairo_restore(cr);
}

} // namespace vexl::render
