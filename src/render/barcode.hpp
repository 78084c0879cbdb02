// SPDX-License-Identifier: GPL-3.0-or-later
// src/render/barcode.hpp
#pragma once

#include "base/error.hpp"

#include <string>
#include <vector>

namespace vexl::render {
enum class Symbology { Code128, Code39, Ean13, UpcA, Interleaved2of5, Qr, DataMatrix, Pdf417, MaxiCode };
struct BarcodeSpec {
  Symbology symbology;
  std::string data;            // field data after ^FH decoding, bytes as sent
  int module_width = 2;        // ^BY w, dots (1..10)
  double wide_to_narrow = 3.0; // ^BY r (2.0..3.0)
  int height = 10;             // bar height in dots (linear); for 2-D symbols see below
  bool interpretation_line = false, interpretation_above = false;  // human-readable line
  char mode = 'N';             // ^BC mode: N, U, A, D (Code 128); others ignore
  bool check_digit = false;    // symbology check digit flags where the command has one
  int magnification = 0;       // ^BQ magnification 1..10, ^BX element height, ^B7 row height etc.
  int error_correction = 0;    // ^BQ level (L/M/Q/H as 0..3), ^B7 security level, ^BX quality
  int columns = 0, rows = 0;   // ^B7/^BX/^BD as applicable
  int extra = 0;               // symbology-specific (e.g. ^BQ model, ^BD mode)
};
struct Rect { int x, y, w, h; };           // dots, relative to the symbol's top-left, unrotated
struct TextItem { std::string text; int x, y, height; }; // interpretation line: baseline-left anchored box top-left and height in dots
struct BarcodeDrawing { std::vector<Rect> bars; std::vector<TextItem> texts; int width = 0, height = 0; };
Result<BarcodeDrawing> draw_barcode(const BarcodeSpec& spec);   // error: data not encodable (the field is then skipped and listed)
}
