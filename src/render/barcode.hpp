// SPDX-License-Identifier: GPL-3.0-or-later
// Barcodes of a label: field data and the command's parameters in, the
// symbol's marks in dots out, unrotated, for the label renderer to place.
#pragma once

#include "base/error.hpp"

#include <string>
#include <vector>

typedef struct _cairo cairo_t;

namespace vexl::render {

enum class Symbology {
  Code128,
  Code39,
  Ean13,
  UpcA,
  Interleaved2of5,
  Qr,
  DataMatrix,
  Pdf417,
  MaxiCode,
  Aztec,
  Codabar,
  Code93,
  Code11,
  Ean8,
  DataBar,
  MicroPdf417,
  Msi,
  Plessey,
  CodablockF,
  EanAddOn,
  Postal,
  UpcE,
  Logmars
};

struct BarcodeSpec {
  Symbology symbology;
  std::string data;            // field data after ^FH decoding, bytes as sent
  int module_width = 2;        // ^BY w, dots (1..10)
  double wide_to_narrow = 3.0; // ^BY r (2.0..3.0)
  int height = 10;             // bar height in dots (linear); for 2-D symbols see below
  bool interpretation_line = false, interpretation_above = false; // human-readable line
  char mode = 'N';           // ^BC mode: N, U, A, D (Code 128); others ignore
  bool check_digit = false;  // symbology check digit flags where the command has one
  int magnification = 0;     // ^BQ magnification 1..10, ^BX element height, ^B7 row height etc.
  int error_correction = 0;  // ^BQ level (L/M/Q/H as 0..3), ^B7 security level, ^BX quality
  int columns = 0, rows = 0; // ^B7/^BX/^BD as applicable
  int extra = 0;             // symbology-specific (e.g. ^BQ model, ^BD mode)
  int dpi = 203;             // printer resolution: MaxiCode has a fixed physical size
  char escape = 0;           // ^BX escape character; 0 reads the data as it stands
};

struct Rect {
  int x, y, w, h;
}; // dots, relative to the symbol's top-left, unrotated

// Interpretation line: the text's box, top-left and height in dots; when
// `width` is not 0 the text is centred in the box x .. x + width. A box may
// start left of the symbol (x < 0): EAN-13's and UPC-A's first digit.
struct TextItem {
  std::string text;
  int x, y, height;
  int width = 0;
};

struct Point {
  double x, y;
};

// A filled shape in dots; several contours fill by the even-odd rule, so a
// ring is its outer and its inner circle. MaxiCode's hexagons and bullseye.
struct Shape {
  std::vector<std::vector<Point>> contours;
};

struct BarcodeDrawing {
  std::vector<Rect> bars;
  std::vector<TextItem> texts;
  int width = 0, height = 0;
  std::vector<Shape> shapes;
};

// The symbol's marks for the field; an error when the data cannot be encoded
// (the field is then skipped and listed).
//
// Per symbology: Code 128 follows ^BC's mode and invocation codes with our
// own encoder. Code 39 and Interleaved 2 of 5 use `wide_to_narrow`. EAN-13
// takes 12 digits and UPC-A 11 (cut or filled with zeros on the left), the
// check digit is computed. QR takes ^BQ's field data as sent ("QA,data",
// "MM,Bnnnndata", …; the level there wins over `error_correction`) with
// `magnification` dots a module. Data Matrix has `magnification` dots a
// module and honours `columns` × `rows` when they name an ECC 200 size that
// holds the data; with an `escape`, the escape followed by 1 is FNC1 (first
// in the data it makes the symbol GS1), by d and three digits the byte of
// that value, by @ or a capital letter that control character, and any
// other escape is an error. PDF417 rows are `magnification` dots high, modules
// `module_width` wide; `columns`/`rows` as ^B7's, `extra` 1 for the
// truncated form. MaxiCode's `extra` is its mode (2..6, default 2); in modes
// 2 and 3 the data starts with ^BD's high-priority message (class of
// service, country, postal code). Aztec has `magnification` dots a module
// (0: the resolution's default), `error_correction` is ^BO's percentage
// (1..99, 0 the default) and `columns` its size code (101..104 compact,
// 201..232 full range, 300 a rune, 0 automatic). Codabar takes the data
// between ^BK's start and stop characters, given in `extra` as the letters'
// codes; it and Code 11 use `wide_to_narrow`, and Code 11's `check_digit`
// asks for one check digit instead of two. Code 93 always carries its two
// check characters; `check_digit` shows them on the interpretation line.
// EAN-8 takes 7 digits, cut or filled with zeros on the left. GS1 DataBar's
// `extra` is ^BR's type: 1 and 2 omnidirectional (13 digits), 5 limited, 6
// expanded (element strings with their identifiers in parentheses); modules
// `magnification` dots wide, `height` dots high. MicroPDF417 rows are
// `height` dots high, modules `module_width` wide, its size chosen for the
// data. MSI's `extra` is its check digits as zint numbers them (0 none, 1
// mod 10, 2 two mod 10, 4 mod 11 then mod 10); MSI and Plessey use
// `wide_to_narrow`. Codablock F rows are `height` dots high, `columns`
// characters a row and `rows` rows when given. The EAN add-on takes 2 or 5
// digits. Postal codes' `extra` is ^BZ's type (0 POSTNET, 1 PLANET, 3
// Intelligent Mail), bars `height` dots at their tallest, `module_width`
// dots wide with as much between them. UPC-E takes the ten digits of the
// UPC-A number it stands for (number system 0: manufacturer and product
// number, cut or filled with zeros on the left) and suppresses its zeros;
// a number whose zeros cannot be suppressed is an error. Its check digit is
// always in the symbol; `check_digit` shows it on the interpretation line.
// LOGMARS is Code 39 with its mandatory mod 43 check character, lower case
// letters read as capitals, using `wide_to_narrow`.
Result<BarcodeDrawing> draw_barcode(const BarcodeSpec& spec);

// Fills the drawing's bars and shapes in black in the current user space
// (the caller has placed and rotated it); the texts are left to the caller.
void fill_barcode_marks(cairo_t* cr, const BarcodeDrawing& drawing);

} // namespace vexl::render
