// SPDX-License-Identifier: GPL-3.0-or-later
#include "render/label.hpp"

#include "render/limits.hpp"
#include "render/params.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <variant>

namespace vexl::render {

namespace {

constexpr int kMaxMagnification = 10;
// What may follow ^A: a font's one-character name, or @ and a font file.
constexpr std::string_view kFontNames = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ@";
constexpr int kMaxRoundShape = 4095; // ^GC and ^GE sizes

int dots_for_inches(int dpi, double inches) {
  return static_cast<int>(std::lround(dpi * inches));
}

char orientation_letter(Orientation orientation) {
  switch (orientation) {
  case Orientation::Rotated:
    return 'R';
  case Orientation::Inverted:
    return 'I';
  case Orientation::Bottom:
    return 'B';
  default:
    return 'N';
  }
}

Orientation orientation_param(const Params& params, std::size_t i, Orientation fallback) {
  const char letter = params.letter(i, orientation_letter(fallback), "NRIB");
  return orientation_from(letter).value_or(fallback);
}

// Justification: 0 left, 1 right, 2 automatic. Automatic follows the
// script's direction; the text we draw reads left to right.
bool justified_right(const Params& params, std::size_t i, bool fallback) {
  return params.integer(i, fallback ? 1 : 0, 0, 2) == 1;
}

// "LOGO" is "R:LOGO.GRF": the default memory and the graphic extension.
std::string graphic_name(std::string_view raw) {
  std::string name;
  for (char c : raw)
    if (c != ' ' && c != '\t')
      name += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  if (name.size() < 2 || name[1] != ':')
    name.insert(0, "R:");
  if (name.find('.') == std::string::npos)
    name += ".GRF";
  return name;
}

struct GraphicShape {
  enum class Kind { Box, Ellipse, Diagonal } kind;
  int width, height, thickness;
  int rounding = 0;
  bool white = false;
  bool leans_right = true;
};

struct Picture {
  std::shared_ptr<const Bitmap> bitmap;
  int scale_x = 1, scale_y = 1;
};

struct Symbol {
  BarcodeSpec spec;
  Orientation orientation;
};

using Content = std::variant<std::monostate, GraphicShape, Picture, Symbol>;

int default_qr_magnification(int dpi) {
  if (dpi <= 150)
    return 1;
  if (dpi <= 203)
    return 2;
  if (dpi <= 300)
    return 3;
  return 6;
}

int error_level(char letter) {
  switch (letter) {
  case 'L':
    return 0;
  case 'M':
    return 1;
  case 'H':
    return 3;
  default:
    return 2; // Q, the printer's default
  }
}

// The symbology and settings a barcode command gives; nothing for a barcode
// command we cannot draw.
std::optional<Symbol> barcode_for(const Command& command, const JobState& job) {
  const Params p(command.params, command.delimiter);
  Symbol symbol{BarcodeSpec{}, orientation_param(p, 0, job.orientation)};
  BarcodeSpec& spec = symbol.spec;
  spec.module_width = job.module_width;
  spec.wide_to_narrow = job.wide_to_narrow;
  spec.height = job.bar_height;
  spec.dpi = job.dpi;
  const auto linear = [&](Symbology symbology, std::size_t height_at) {
    spec.symbology = symbology;
    spec.height = p.integer(height_at, job.bar_height, 1, limits::kMaxDots);
    spec.interpretation_line = p.yes_no(height_at + 1, true);
    spec.interpretation_above = p.yes_no(height_at + 2, false);
  };
  const std::string& name = command.name;
  if (name == "BC") {
    linear(Symbology::Code128, 1);
    spec.check_digit = p.yes_no(4, false);
    spec.mode = p.letter(5, 'N', "NUAD");
  } else if (name == "B3") {
    spec.check_digit = p.yes_no(1, false);
    linear(Symbology::Code39, 2);
  } else if (name == "BE") {
    linear(Symbology::Ean13, 1);
  } else if (name == "BU") {
    linear(Symbology::UpcA, 1);
    spec.check_digit = p.yes_no(4, true);
  } else if (name == "B2") {
    linear(Symbology::Interleaved2of5, 1);
    spec.check_digit = p.yes_no(4, false);
  } else if (name == "BK") {
    linear(Symbology::Codabar, 2);
    // Start and stop characters A to D, A when not given.
    const char start = p.letter(5, 'A', "ABCD"), stop = p.letter(6, 'A', "ABCD");
    spec.extra = static_cast<unsigned char>(start) | static_cast<unsigned char>(stop) << 8;
  } else if (name == "BA") {
    linear(Symbology::Code93, 1);
    spec.check_digit = p.yes_no(4, false);
  } else if (name == "B1") {
    spec.check_digit = p.yes_no(1, false);
    linear(Symbology::Code11, 2);
  } else if (name == "B8") {
    linear(Symbology::Ean8, 1);
  } else if (name == "B9") {
    linear(Symbology::UpcE, 1);
    spec.check_digit = p.yes_no(4, true);
  } else if (name == "BL") {
    // No line above the bars here, and none below unless asked.
    spec.symbology = Symbology::Logmars;
    spec.height = p.integer(1, job.bar_height, 1, limits::kMaxDots);
    spec.interpretation_line = p.yes_no(2, false);
  } else if (name == "BR") {
    spec.symbology = Symbology::DataBar;
    spec.extra = p.integer(1, 1, 1, 12);
    spec.magnification = p.integer(2, default_qr_magnification(job.dpi), 1, kMaxMagnification);
    spec.height = p.integer(4, 25, 1, limits::kMaxDots);
  } else if (name == "BF") {
    spec.symbology = Symbology::MicroPdf417;
    spec.height = p.integer(1, job.bar_height, 1, limits::kMaxDots);
  } else if (name == "BM") {
    // Check digits: A none, B one mod 10, C two mod 10, D mod 11 and mod 10.
    const char check = p.letter(1, 'B', "ABCD");
    spec.extra = check == 'A' ? 0 : check == 'B' ? 1 : check == 'C' ? 2 : 4;
    linear(Symbology::Msi, 2);
  } else if (name == "BP") {
    linear(Symbology::Plessey, 2);
  } else if (name == "BB") {
    // Only mode F is drawn; A and E are other symbologies of the family.
    if (p.letter(5, 'F', "AEF") != 'F')
      return std::nullopt;
    spec.symbology = Symbology::CodablockF;
    spec.height = p.integer(1, 8, 2, limits::kMaxDots);
    spec.columns = p.integer(3, 0, 0, 62);
    spec.rows = p.integer(4, 0, 0, 44);
  } else if (name == "BS") {
    linear(Symbology::EanAddOn, 1);
    spec.interpretation_above = p.yes_no(3, true);
  } else if (name == "BZ") {
    linear(Symbology::Postal, 1);
    spec.extra = p.integer(4, 0, 0, 3);
  } else if (name == "BO") {
    // Extended channel data, a menu symbol and structured append change
    // what the symbol holds in ways not drawn here: the field is listed.
    if (p.yes_no(2, false) || p.yes_no(4, false) || p.integer(5, 1, 1, 26) > 1)
      return std::nullopt;
    spec.symbology = Symbology::Aztec;
    spec.magnification = p.integer(1, 0, 1, kMaxMagnification);
    const int code = p.integer(3, 0, 0, 300);
    spec.error_correction = code >= 1 && code <= 99 ? code : 0;
    spec.columns = code >= 101 ? code : 0;
  } else if (name == "BQ") {
    spec.symbology = Symbology::Qr;
    spec.extra = p.integer(1, 2, 1, 2);
    spec.magnification = p.integer(2, default_qr_magnification(job.dpi), 1, kMaxMagnification);
    spec.error_correction = error_level(p.letter(3, 'Q', "HQML"));
  } else if (name == "BX") {
    spec.symbology = Symbology::DataMatrix;
    spec.magnification = p.integer(1, 0, 0, limits::kMaxDots);
    spec.error_correction = p.integer(2, 0, 0, 200);
    spec.columns = p.integer(3, 0, 0, 144);
    spec.rows = p.integer(4, 0, 0, 144);
    // The escape character, '~' unless given; a control character or a
    // space leaves the data as it stands.
    const std::string_view escape = p.raw(6);
    const char chosen = escape.empty() ? '~' : escape.front();
    spec.escape = static_cast<unsigned char>(chosen) > ' ' ? chosen : 0;
  } else if (name == "B7") {
    spec.symbology = Symbology::Pdf417;
    spec.magnification = p.integer(1, 0, 0, limits::kMaxDots);
    spec.error_correction = p.integer(2, 0, 0, 8);
    spec.columns = p.integer(3, 0, 0, 30);
    spec.rows = p.integer(4, 0, 0, 90);
    spec.extra = p.yes_no(5, false) ? 1 : 0;
  } else if (name == "BD") {
    spec.symbology = Symbology::MaxiCode;
    symbol.orientation = job.orientation;
    spec.extra = p.integer(0, 2, 2, 6);
    spec.columns = p.integer(1, 1, 1, 8); // symbol number in a structured append
    spec.rows = p.integer(2, 1, 1, 8);    // of this many symbols
  } else {
    return std::nullopt;
  }
  return symbol;
}

GraphicShape box_shape(const Params& p) {
  const int thickness = p.integer(2, 1, 1, limits::kMaxDots);
  return GraphicShape{GraphicShape::Kind::Box,
                      std::max(p.integer(0, thickness, 1, limits::kMaxDots), thickness),
                      std::max(p.integer(1, thickness, 1, limits::kMaxDots), thickness),
                      thickness,
                      p.integer(4, 0, 0, 8),
                      p.letter(3, 'B', "BW") == 'W'};
}

GraphicShape circle_shape(const Params& p) {
  const int diameter = p.integer(0, 3, 3, kMaxRoundShape);
  return GraphicShape{GraphicShape::Kind::Ellipse,        diameter, diameter,
                      p.integer(1, 1, 1, kMaxRoundShape), 0,        p.letter(2, 'B', "BW") == 'W'};
}

GraphicShape ellipse_shape(const Params& p) {
  const int thickness = p.integer(2, 1, 1, kMaxRoundShape);
  return GraphicShape{GraphicShape::Kind::Ellipse,
                      p.integer(0, std::max(thickness, 3), 3, kMaxRoundShape),
                      p.integer(1, std::max(thickness, 3), 3, kMaxRoundShape),
                      thickness,
                      0,
                      p.letter(3, 'B', "BW") == 'W'};
}

GraphicShape diagonal_shape(const Params& p) {
  const int thickness = p.integer(2, 1, 1, limits::kMaxDots);
  GraphicShape shape{GraphicShape::Kind::Diagonal,
                     p.integer(0, std::max(thickness, 3), 3, limits::kMaxDots),
                     p.integer(1, std::max(thickness, 3), 3, limits::kMaxDots),
                     thickness,
                     0,
                     p.letter(3, 'B', "BW") == 'W'};
  shape.leans_right = p.letter(4, 'R', "RL/\\") != 'L' && p.letter(4, 'R', "RL/\\") != '\\';
  return shape;
}

} // namespace

struct LabelInterpreter::Field {
  Placement placement;
  std::optional<FontRequest> font;
  std::optional<Orientation> font_orientation;
  bool reverse = false;
  std::optional<char> hex_indicator;
  std::optional<FieldBlock> block;
  Content content;
  std::string content_command; // how the field is listed when it cannot be drawn
  std::optional<std::string> data;
  bool skipped = false; // one of its commands could not be shown: nothing is drawn
  // ^GF is drawn when it is read: a field origin after it starts a new field
  // even without ^FS.
  bool ends_at_next_origin = false;
};

int JobState::max_width() const {
  return dots_for_inches(dpi, limits::kMaxWidthInches);
}

int JobState::max_length() const {
  const long by_area = limits::kMaxLabelDots / std::max(print_width, 1);
  return static_cast<int>(std::min<long>(dots_for_inches(dpi, limits::kMaxLengthInches), by_area));
}

bool JobState::apply_label_setup(const Command& command) {
  if (command.kind != '^')
    return false;
  const Params p(command.params, command.delimiter);
  if (command.name == "PW") {
    print_width = p.integer(0, print_width, 2, max_width());
    label_length = std::min(label_length, max_length());
  } else if (command.name == "LL") {
    label_length = p.integer(0, label_length, 1, max_length());
  } else if (command.name == "PO") {
    inverted = p.letter(0, inverted ? 'I' : 'N', "NI") == 'I';
  } else {
    return false;
  }
  return true;
}

bool apply_job_command(JobState& job, const Command& command, NotShown& not_shown) {
  if (command.kind != '~' || command.name != "DG")
    return false;
  const Params p(command.params, command.delimiter, 4);
  const std::string name = graphic_name(p.raw(0));
  const long total = p.integer(1, 0, 0, INT_MAX);
  auto bitmap = decode_text_graphic(p.raw(3), static_cast<std::size_t>(total),
                                    p.integer(2, 0, 0, limits::kMaxDots));
  const auto old = job.graphics.find(name);
  const std::size_t freed = old != job.graphics.end() ? old->second->bits.size() : 0;
  const bool fits =
      bitmap && job.graphic_bytes - freed + bitmap->bits.size() <= limits::kMaxStoredGraphicBytes &&
      (old != job.graphics.end() ||
       job.graphics.size() < static_cast<std::size_t>(limits::kMaxStoredGraphics));
  if (!fits) {
    not_shown.add(command.label());
    return true;
  }
  job.graphic_bytes = job.graphic_bytes - freed + bitmap->bits.size();
  job.graphics[name] = std::make_shared<const Bitmap>(std::move(*bitmap));
  return true;
}

LabelInterpreter::LabelInterpreter(JobState& job, Canvas& canvas, NotShown& not_shown)
    : job_(job), canvas_(canvas), not_shown_(not_shown), field_(std::make_unique<Field>()) {}

LabelInterpreter::~LabelInterpreter() = default;

void LabelInterpreter::run(const Command& command) {
  const std::string& name = command.name;
  if (name == "CC" || name == "CT" || name == "CD")
    return; // the lexer already follows them
  if (command.kind == '~') {
    if (!apply_job_command(job_, command, not_shown_))
      not_shown_.add(command.label());
    return;
  }
  const Params p(command.params, command.delimiter);
  if (name == "XA" || name == "XZ" || name == "FX" || name == "PW" || name == "LL" ||
      name == "PO") {
    return;
  } else if (name == "LH") {
    job_.home_x = p.integer(0, 0, 0, limits::kMaxDots);
    job_.home_y = p.integer(1, 0, 0, limits::kMaxDots);
  } else if (name == "LR") {
    job_.reverse_all = p.yes_no(0, false);
  } else if (name == "CW") {
    // ^CWa,d:o.x names a downloaded font; we draw none of them.
    if (const char font = p.letter(0, '?', kFontNames); font != '?')
      job_.aliased_fonts.insert(font);
    else
      not_shown_.add(command.label());
  } else if (name == "FW") {
    job_.orientation = orientation_param(p, 0, job_.orientation);
    // The printer turns a field whose font came before ^FW as well.
    if (field_->font_orientation && p.present(0))
      field_->font_orientation = job_.orientation;
    job_.right_justified = justified_right(p, 1, job_.right_justified);
  } else if (name == "CF") {
    const char font = p.letter(0, '?', kFontNames);
    if (font == '?' && p.present(0)) {
      not_shown_.add(command.label()); // not a font name: the default stays
      return;
    }
    job_.default_font = {font == '?' ? job_.default_font.name : font,
                         p.integer(1, job_.default_font.height, 0, limits::kMaxDots),
                         p.integer(2, job_.default_font.width, 0, limits::kMaxDots)};
  } else if (name == "CI") {
    if (const auto charset = charset_for(p.integer(0, -1, -1, 255)))
      job_.charset = *charset;
    else
      not_shown_.add(command.label());
  } else if (name == "BY") {
    job_.module_width = p.integer(0, job_.module_width, 1, 10);
    job_.wide_to_narrow = p.number(1, job_.wide_to_narrow, 2.0, 3.0);
    job_.bar_height = p.integer(2, job_.bar_height, 1, limits::kMaxDots);
  } else {
    field_command(command);
  }
}

void LabelInterpreter::field_command(const Command& command) {
  Field& field = *field_;
  const std::string& name = command.name;
  const Params p(command.params, command.delimiter);
  if ((name == "FO" || name == "FT") && field.ends_at_next_origin) {
    end_field();
    field_command(command);
  } else if (name == "FO" || name == "FT") {
    field.placement.x = job_.home_x + p.integer(0, 0, 0, limits::kMaxDots);
    field.placement.y = job_.home_y + p.integer(1, 0, 0, limits::kMaxDots);
    field.placement.typeset = name == "FT";
    field.placement.right_justified = justified_right(p, 2, job_.right_justified);
  } else if (name == "FD" || name == "FV") {
    field.data = command.params;
  } else if (name == "FH") {
    const std::string_view indicator = p.raw(0);
    field.hex_indicator = indicator.empty() ? '_' : indicator.front();
  } else if (name == "FR") {
    field.reverse = true;
  } else if (name == "FB") {
    field.block = FieldBlock{p.integer(0, 0, 0, limits::kMaxDots), p.integer(1, 1, 1, 9999),
                             p.integer(2, 0, -9999, 9999), p.letter(3, 'L', "LCRJ"),
                             p.integer(4, 0, 0, 9999)};
  } else if (name == "FS") {
    end_field();
  } else if (name[0] == 'A' && kFontNames.find(name[1]) != std::string_view::npos) {
    field.font = FontRequest{name[1], p.integer(1, 0, 0, limits::kMaxDots),
                             p.integer(2, 0, 0, limits::kMaxDots)};
    field.font_orientation = orientation_param(p, 0, job_.orientation);
  } else if (name == "GB" || name == "GC" || name == "GE" || name == "GD") {
    field.content = name == "GB"   ? box_shape(p)
                    : name == "GC" ? circle_shape(p)
                    : name == "GE" ? ellipse_shape(p)
                                   : diagonal_shape(p);
    field.content_command = command.label();
  } else if (name == "GF") {
    const Params g(command.params, command.delimiter, 5);
    const char format = g.letter(0, 'A', "ABC");
    const auto total = static_cast<std::size_t>(g.integer(2, 0, 0, INT_MAX));
    const int row_bytes = g.integer(3, 0, 0, limits::kMaxDots);
    auto bitmap = format == 'A'   ? decode_text_graphic(g.raw(4), total, row_bytes)
                  : format == 'B' ? decode_binary_graphic(g.raw(4), total, row_bytes)
                                  : Result<Bitmap>(fail("compressed binary graphics"));
    field.content_command = command.label();
    field.ends_at_next_origin = true;
    if (bitmap)
      field.content = Picture{std::make_shared<const Bitmap>(std::move(*bitmap))};
    else
      skip_field(command);
  } else if (name == "XG") {
    const auto stored = job_.graphics.find(graphic_name(p.raw(0)));
    field.content_command = command.label();
    if (stored != job_.graphics.end())
      field.content = Picture{stored->second, p.integer(1, 1, 1, kMaxMagnification),
                              p.integer(2, 1, 1, kMaxMagnification)};
    else
      skip_field(command);
  } else if (auto symbol = name[0] == 'B' ? barcode_for(command, job_) : std::nullopt) {
    field.content = std::move(*symbol);
    field.content_command = command.label();
  } else if (name[0] == 'A' || name[0] == 'B') {
    // An unknown font or barcode would be a guess: the field is left out.
    skip_field(command);
  } else {
    not_shown_.add(command.label());
  }
}

void LabelInterpreter::skip_field(const Command& command) {
  field_->skipped = true;
  not_shown_.add(command.label());
}

void LabelInterpreter::finish() {
  if (field_->data || !std::holds_alternative<std::monostate>(field_->content))
    end_field();
}

void LabelInterpreter::end_field() {
  const auto field = std::exchange(field_, std::make_unique<Field>());
  if (field->skipped)
    return;
  const bool has_content = !std::holds_alternative<std::monostate>(field->content);
  if (!has_content && !field->data)
    return;
  const std::string listed = has_content ? field->content_command : "^FD";
  if (fields_drawn_ >= limits::kMaxFieldsPerLabel ||
      (field->data && field->data->size() > limits::kMaxFieldDataBytes)) {
    not_shown_.add(listed);
    return;
  }
  ++fields_drawn_;
  const Ink ink{field->reverse || job_.reverse_all, false};
  std::string data = field->data.value_or("");
  if (field->hex_indicator)
    data = decode_hex_escapes(data, *field->hex_indicator);

  if (const auto* shape = std::get_if<GraphicShape>(&field->content)) {
    Placement at = field->placement;
    at.orientation = Orientation::Normal;
    const Ink shape_ink{ink.reverse, shape->white && !ink.reverse};
    if (shape->kind == GraphicShape::Kind::Box)
      canvas_.box(at, shape->width, shape->height, shape->thickness, shape->rounding, shape_ink);
    else if (shape->kind == GraphicShape::Kind::Ellipse)
      canvas_.ellipse(at, shape->width, shape->height, shape->thickness, shape_ink);
    else
      canvas_.diagonal(at, shape->width, shape->height, shape->thickness, shape->leans_right,
                       shape_ink);
  } else if (const auto* picture = std::get_if<Picture>(&field->content)) {
    Placement at = field->placement;
    at.orientation = Orientation::Normal;
    canvas_.bitmap(at, *picture->bitmap, picture->scale_x, picture->scale_y, ink);
  } else if (auto* symbol = std::get_if<Symbol>(&field->content)) {
    if (data.empty())
      return;
    symbol->spec.data = std::move(data);
    const auto drawing = draw_barcode(symbol->spec);
    if (!drawing || drawing->bars.size() + drawing->shapes.size() > limits::kMaxBarcodeRects) {
      not_shown_.add(listed);
      return;
    }
    Placement at = field->placement;
    at.orientation = symbol->orientation;
    canvas_.barcode(at, *drawing, ink);
    // ^BF's mode fixes the symbol's columns and rows; we size it for the data.
    // Codablock F's separator lines between rows are not drawn.
    if (symbol->spec.symbology == Symbology::MicroPdf417 ||
        symbol->spec.symbology == Symbology::CodablockF)
      not_shown_.add(listed + " (approximated)");
  } else {
    FontRequest request = field->font.value_or(job_.default_font);
    if (!is_known_font(request.name) || job_.aliased_fonts.contains(request.name)) {
      // A font the printer does not hold as resident, or one ^CW replaced:
      // drawn in font 0 at the field's size.
      not_shown_.add(std::string("^A") + request.name + " (approximated)");
      request.name = '0';
    }
    const auto metrics = resolve_font(request);
    if (!metrics) {
      not_shown_.add(listed);
      return;
    }
    Placement at = field->placement;
    at.orientation = field->font_orientation.value_or(job_.orientation);
    if (request.name == 'B') // font B has capitals only
      for (char& c : data)
        if (c >= 'a' && c <= 'z')
          c = static_cast<char>(c - 'a' + 'A');
    canvas_.text(at, *metrics, to_utf8(data, job_.charset), field->block, ink);
  }
}

} // namespace vexl::render
