// SPDX-License-Identifier: GPL-3.0-or-later
#include "printers/alignment.hpp"

#include "base/display_text.hpp"
#include "base/i18n.hpp"

#include <fmt/format.h>
#include <glib/gi18n.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

namespace vexl::printers {

namespace {

constexpr double kMmPerInch = 25.4;
constexpr double kDefaultWidthIn = 4;
constexpr double kDefaultLengthIn = 2;
constexpr double kLongestIn = 6;
// The renderer's and printers' widest media; below the smallest here the
// rulers would not fit at all.
constexpr double kWidestIn = 8.5;
constexpr double kNarrowestMm = 20;
constexpr double kShortestMm = 15;

constexpr double kNumberMm = 2.5;    // height of a ruler's numbers
constexpr double kTextMm = 2.5;      // height of the lines about the printer
constexpr double kTextLineGapMm = 1; // between those lines
constexpr int kTextLines = 7;        // the name may take three of them

int dots(double mm, double dots_per_mm) {
  return static_cast<int>(std::lround(mm * dots_per_mm));
}

struct Layout {
  double d; // dots per millimetre
  int width, length;
  int tick;   // a tick's width
  int band;   // the rulers' band
  int number; // numbers' height
};

// A filled box, the way ^GB fills one: its border as thick as its shorter side.
void box(std::string& zpl, int x, int y, int width, int height, bool white = false) {
  fmt::format_to(std::back_inserter(zpl), "^FO{},{}^GB{},{},{},{}^FS", x, y, width, height,
                 std::min(width, height), white ? 'W' : 'B');
}

// A number is left out where the media would cut it: a digit is at most
// 0.6 of its height wide.
void number(std::string& zpl, const Layout& l, int x, int y, long value) {
  const std::string digits = std::to_string(value);
  if (x + static_cast<int>(std::ceil(0.6 * l.number * static_cast<double>(digits.size()))) >
          l.width ||
      y + l.number > l.length)
    return;
  fmt::format_to(std::back_inserter(zpl), "^FO{},{}^A0N,{},{}^FD{}^FS", x, y, l.number, l.number,
                 digits);
}

double tick_mm(int millimetre) {
  return millimetre % 10 == 0 ? kTickTenMm : millimetre % 5 == 0 ? kTickFiveMm : kTickMm;
}

// Millimetres from each edge: ticks of three lengths, every 10 mm numbered
// beside its tick.
void millimetre_rulers(std::string& zpl, const Layout& l) {
  const int gap = dots(0.6, l.d);
  for (int mm = 0; dots(mm, l.d) < l.width; ++mm) {
    const int x = dots(mm, l.d);
    box(zpl, x, 0, std::min(l.tick, l.width - x), dots(tick_mm(mm), l.d));
    if (mm % 10 == 0 && mm > 0)
      number(zpl, l, x + gap, dots(1.8, l.d), mm);
  }
  for (int mm = 0; dots(mm, l.d) < l.length; ++mm) {
    const int y = dots(mm, l.d);
    box(zpl, 0, y, dots(tick_mm(mm), l.d), std::min(l.tick, l.length - y));
    if (mm % 10 == 0 && mm > 0)
      number(zpl, l, dots(1.8, l.d), y + gap, mm);
  }
}

// Dots, inside the millimetres and past the other edge's band: ticks every
// step, longer every fifth, numbered every tenth.
void dot_rulers(std::string& zpl, const Layout& l, int step) {
  const int start = dots(kDotRulerMm, l.d), gap = dots(0.4, l.d);
  const auto length = [&](int at) {
    return dots(at % (10 * step) == 0 ? kTickFiveMm : at % (5 * step) == 0 ? 1.5 : 1.0, l.d);
  };
  for (int x = (l.band + step - 1) / step * step; x < l.width; x += step) {
    box(zpl, x, start, std::min(l.tick, l.width - x), length(x));
    if (x % (10 * step) == 0)
      number(zpl, l, x + gap, start + dots(kTickFiveMm + 0.3, l.d), x);
  }
  for (int y = (l.band + step - 1) / step * step; y < l.length; y += step) {
    box(zpl, start, y, length(y), std::min(l.tick, l.length - y));
    if (y % (10 * step) == 0)
      number(zpl, l, start + dots(kTickFiveMm + 0.3, l.d), y + gap, y);
  }
}

// Lines every 10 mm inside the bands, and the far edges of the media.
void grid(std::string& zpl, const Layout& l) {
  const int line = std::max(1, l.tick / 2);
  for (int mm = 10; dots(mm, l.d) < l.width; mm += 10)
    if (const int x = dots(mm, l.d); x >= l.band)
      box(zpl, x, l.band, line, l.length - l.band);
  for (int mm = 10; dots(mm, l.d) < l.length; mm += 10)
    if (const int y = dots(mm, l.d); y >= l.band)
      box(zpl, l.band, y, l.width - l.band, line);
  box(zpl, l.width - l.tick, 0, l.tick, l.length);
  box(zpl, 0, l.length - l.tick, l.width, l.tick);
}

// What the label was made for, on white inside the grid.
void printer_block(std::string& zpl, const Layout& l, const AlignmentRequest& request) {
  const AlignmentMedia& media = request.media;
  std::vector<std::string> lines;
  lines.emplace_back(request.name);
  // TRANSLATORS: printed on the alignment label; {0} is the resolution in dots
  // per inch, {1} the same in dots per millimetre.
  lines.push_back(i18n::tr("{0} dpi, {1:.2f} dots per mm", media.dpi, media.dots_per_mm));
  // TRANSLATORS: printed on the alignment label; both sizes are in dots.
  lines.push_back(i18n::tr("Width {0} dots, length {1} dots", l.width, l.length));
  if (request.offset)
    // TRANSLATORS: printed on the alignment label; the offset the printer has
    // now, in dots with their sign ("+5", "-3").
    lines.push_back(i18n::tr("Offset now: X {0:+}, Y {1:+} dots", request.offset->horizontal,
                             request.offset->vertical));
  else
    lines.push_back(_("Offset now: not known"));
  lines.push_back(_("Rulers from dot 0: millimetres at the edge, dots inside"));

  const int x = l.band + dots(1.5, l.d), y = l.band + dots(1.5, l.d);
  const int width = l.width - x - dots(1.5, l.d);
  if (width <= 0 || y >= l.length)
    return;
  const int height = dots(kTextMm, l.d), spacing = dots(kTextLineGapMm, l.d);
  box(zpl, x - dots(0.5, l.d), y - dots(0.5, l.d), width + dots(1, l.d),
      std::min(kTextLines * (height + spacing) + dots(1, l.d), l.length - y), true);
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0)
      text += "\\&";
    // Our own lines pass the same escapes as the name: a translation is text
    // from outside too.
    text += zpl_field_text(lines[i], i == 0 ? kAlignmentNameChars : 200);
  }
  fmt::format_to(std::back_inserter(zpl), "^FO{},{}^A0N,{},{}^FB{},{},{},L^FH^FD{}^FS", x, y,
                 height, height, width, kTextLines, spacing, text);
}

} // namespace

AlignmentMedia alignment_media(const dims::PrinterDims* record) {
  AlignmentMedia media;
  if (record != nullptr && record->dpi != 0)
    media.dpi = record->dpi;
  media.dots_per_mm = media.dpi / kMmPerInch;
  const auto inches = [&](double in) { return static_cast<int>(std::lround(in * media.dpi)); };
  std::uint32_t width = 0, length = 0;
  if (record != nullptr) {
    width = record->print_width != 0 ? record->print_width : record->head_width;
    length = record->label_length;
  }
  media.print_width = width != 0 ? static_cast<int>(std::min<std::uint32_t>(
                                       width, static_cast<std::uint32_t>(inches(kWidestIn))))
                                 : inches(kDefaultWidthIn);
  media.label_length = length != 0 ? static_cast<int>(std::min<std::uint32_t>(
                                         length, static_cast<std::uint32_t>(inches(kLongestIn))))
                                   : inches(kDefaultLengthIn);
  return media;
}

int dot_ruler_step(std::uint32_t dpi) {
  return dpi > 400 ? 20 : 10;
}

int tick_width(double dots_per_mm) {
  return std::max(1, static_cast<int>(std::lround(0.2 * dots_per_mm)));
}

std::string alignment_zpl(const AlignmentRequest& request) {
  const AlignmentMedia& media = request.media;
  const double d = std::isfinite(media.dots_per_mm) && media.dots_per_mm >= 1
                       ? std::min(media.dots_per_mm, 600 / kMmPerInch)
                       : 203 / kMmPerInch;
  const int widest = static_cast<int>(kWidestIn * kMmPerInch * d);
  const int longest = static_cast<int>(kLongestIn * kMmPerInch * d);
  Layout l{.d = d,
           .width = std::clamp(media.print_width, dots(kNarrowestMm, d), widest),
           .length = std::clamp(media.label_length, dots(kShortestMm, d), longest),
           .tick = tick_width(d),
           .band = dots(kRulerBandMm, d),
           .number = dots(kNumberMm, d)};
  std::string zpl = fmt::format("^XA^CI28^LH0,0^FWN^PW{}^LL{}", l.width, l.length);
  grid(zpl, l);
  millimetre_rulers(zpl, l);
  dot_rulers(zpl, l, dot_ruler_step(media.dpi));
  printer_block(zpl, l, request);
  zpl += "^XZ\n";
  return zpl;
}

std::string zpl_field_text(std::string_view text, std::size_t max_chars) {
  const std::string readable = text::readable_within(text, max_chars);
  std::string out;
  out.reserve(readable.size());
  for (char c : readable) {
    switch (c) {
    case '^':
      out += "_5E";
      break;
    case '~':
      out += "_7E";
      break;
    case '_':
      out += "_5F";
      break;
    case '\\':
      out += "\\\\";
      break;
    default:
      out += c;
    }
  }
  return out;
}

} // namespace vexl::printers
