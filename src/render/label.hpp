// SPDX-License-Identifier: GPL-3.0-or-later
// The printer's state while it reads a job: what carries from one label to
// the next, and the interpreter that turns one label's commands into fields
// drawn on a canvas.
#pragma once

#include "render/canvas.hpp"
#include "render/fonts.hpp"
#include "render/graphic.hpp"
#include "render/lexer.hpp"
#include "render/not_shown.hpp"
#include "render/text_codec.hpp"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace vexl::render {

// Settings that stay in force until a command changes them, across labels.
struct JobState {
  int dpi = 203;
  int print_width = 0;   // dots
  int label_length = 0;  // dots
  bool inverted = false; // ^POI: the whole label turned upside down
  int home_x = 0, home_y = 0;
  bool reverse_all = false;
  Orientation orientation = Orientation::Normal;
  bool right_justified = false; // ^FW's justification, for fields that give none
  FontRequest default_font;
  // Font names ^CW gave to fonts we do not have; a field in one of them is
  // drawn in font 0 and listed.
  std::set<char> aliased_fonts;
  int module_width = 2;
  double wide_to_narrow = 3.0;
  int bar_height = 10;
  Charset charset = Charset::Cp850;
  // ~DG graphics by their full name ("R:LOGO.GRF").
  std::map<std::string, std::shared_ptr<const Bitmap>> graphics;
  std::size_t graphic_bytes = 0;

  // ^PW, ^LL and ^PO shape the whole label whatever their place in it; the
  // label's commands pass here before anything is drawn. True when the
  // command was one of them.
  bool apply_label_setup(const Command& command);
  int max_width() const;
  int max_length() const;
};

// Handles the commands that may come outside a label (~DG). True when the
// command was one of them; a failure is listed in `not_shown`.
bool apply_job_command(JobState& job, const Command& command, NotShown& not_shown);

// Reads one label's commands in order and draws each field at its ^FS.
class LabelInterpreter {
public:
  LabelInterpreter(JobState& job, Canvas& canvas, NotShown& not_shown);
  ~LabelInterpreter();
  LabelInterpreter(const LabelInterpreter&) = delete;
  LabelInterpreter& operator=(const LabelInterpreter&) = delete;

  void run(const Command& command);
  // At ^XZ: a field still open is drawn as if ^FS had come.
  void finish();

private:
  struct Field;
  void field_command(const Command& command);
  void end_field();
  void skip_field(const Command& command);

  JobState& job_;
  Canvas& canvas_;
  NotShown& not_shown_;
  std::unique_ptr<Field> field_;
  int fields_drawn_ = 0;
};

} // namespace vexl::render
