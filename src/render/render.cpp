// SPDX-License-Identifier: GPL-3.0-or-later
#include "render/render.hpp"

#include "base/gobj.hpp"
#include "render/canvas.hpp"
#include "render/label.hpp"
#include "render/lexer.hpp"
#include "render/limits.hpp"
#include "render/not_shown.hpp"

#include <fmt/format.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <span>

namespace vexl::render {

namespace {

using Clock = std::chrono::steady_clock;

// Font maps are per thread in Pango; keeping one context per thread keeps
// its font cache warm from one render to the next.
PangoContext* thread_pango_context() {
  thread_local const Ref<PangoContext> context = [] {
    PangoFontMap* fonts = pango_cairo_font_map_get_default();
    auto made = adopt_ref(pango_font_map_create_context(fonts));
    cairo_font_options_t* options = cairo_font_options_create();
    // Unhinted outlines keep widths proportional to the size, as on paper.
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(made.get(), options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(made.get(), FALSE);
    return made;
  }();
  return context.get();
}

bool is_command(const Command& command, char kind, std::string_view name) {
  return command.kind == kind && command.name == name;
}

struct Label {
  SurfacePtr image;
  NotShown not_shown;
  std::vector<FieldBox> fields;
};

class JobRenderer {
public:
  explicit JobRenderer(const RenderOptions& options)
      : deadline_(Clock::now() + options.time_limit), limit_(options.time_limit) {
    job_.dpi = options.dpi;
    job_.print_width =
        std::clamp(options.print_width.value_or(4 * options.dpi), 2, job_.max_width());
    job_.label_length =
        std::clamp(options.label_length.value_or(6 * options.dpi), 1, job_.max_length());
  }

  Result<std::vector<RenderedLabel>> run(std::span<const Command> commands) {
    std::size_t skipped_labels = 0;
    for (std::size_t i = 0; i < commands.size();) {
      if (auto late = check_time(); !late)
        return fail(std::move(late.error()));
      if (!is_command(commands[i], '^', "XA")) {
        outside(commands[i++]);
        continue;
      }
      std::size_t end = i + 1;
      while (end < commands.size() && !is_command(commands[end], '^', "XZ"))
        ++end;
      const auto label_commands = commands.subspan(i, std::min(end + 1, commands.size()) - i);
      for (const Command& command : label_commands)
        job_.apply_label_setup(command);
      const long dots = static_cast<long>(job_.print_width) * job_.label_length;
      if (labels_.size() < static_cast<std::size_t>(limits::kMaxLabels) &&
          job_dots_ + dots <= limits::kMaxJobDots) {
        job_dots_ += dots;
        auto label = draw(label_commands);
        if (!label)
          return fail(std::move(label.error()));
        labels_.push_back(std::move(*label));
      } else {
        ++skipped_labels;
      }
      i = end + 1;
    }
    if (!labels_.empty()) {
      labels_.back().not_shown.add_all(outside_);
      if (skipped_labels > 0)
        labels_.back().not_shown.add("^XA", static_cast<int>(skipped_labels));
    }
    std::vector<RenderedLabel> out;
    for (auto& label : labels_)
      out.push_back({std::move(label.image), label.not_shown.list(), std::move(label.fields)});
    return out;
  }

private:
  Status check_time() const {
    if (Clock::now() > deadline_)
      return fail(fmt::format("the label took longer than {} ms to draw", limit_.count()));
    return {};
  }

  // Between labels only downloads matter; the rest is listed with the next
  // label drawn (or the last one).
  void outside(const Command& command) {
    if (is_command(command, '^', "XZ") || command.name == "CC" || command.name == "CT" ||
        command.name == "CD")
      return;
    if (!apply_job_command(job_, command, outside_))
      outside_.add(command.label());
  }

  Result<Label> draw(std::span<const Command> commands) {
    Label label;
    label.not_shown.add_all(outside_);
    outside_ = NotShown();
    label.image.reset(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, job_.print_width, job_.label_length));
    if (cairo_surface_status(label.image.get()) != CAIRO_STATUS_SUCCESS)
      return fail(fmt::format("no memory for a label of {} × {} dots", job_.print_width,
                              job_.label_length));
    cairo_t* cr = cairo_create(label.image.get());
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    // Dots are whole: shapes and bars get crisp edges, text keeps its smoothing.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    if (job_.inverted) {
      cairo_translate(cr, job_.print_width, job_.label_length);
      cairo_rotate(cr, M_PI);
    }
    Status status;
    {
      Canvas canvas(cr, thread_pango_context());
      LabelInterpreter interpreter(job_, canvas, label.not_shown);
      for (const Command& command : commands) {
        if (status = check_time(); !status)
          break;
        interpreter.run(command);
      }
      if (status)
        interpreter.finish();
      for (const auto& box : canvas.extents())
        label.fields.push_back({box.left, box.top, box.right, box.bottom});
    }
    cairo_destroy(cr);
    cairo_surface_flush(label.image.get());
    if (!status)
      return fail(std::move(status.error()));
    return label;
  }

  JobState job_;
  Clock::time_point deadline_;
  std::chrono::milliseconds limit_;
  std::vector<Label> labels_;
  long job_dots_ = 0;
  NotShown outside_;
};

} // namespace

Result<std::vector<RenderedLabel>> render(std::string_view zpl, const RenderOptions& options) {
  if (options.dpi != 203 && options.dpi != 300 && options.dpi != 600)
    return fail(fmt::format("unsupported resolution {} dpi (203, 300 or 600)", options.dpi));
  if (zpl.size() > limits::kMaxInputBytes)
    return fail(fmt::format("the ZPL is {} bytes, more than the {} bytes a preview takes",
                            zpl.size(), limits::kMaxInputBytes));
  JobRenderer renderer(options);
  return renderer.run(tokenize(zpl));
}

} // namespace vexl::render
