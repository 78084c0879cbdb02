// SPDX-License-Identifier: GPL-3.0-or-later
// brevalt-zpl-render: renders a ZPL file to PNG images, one per label.
#include "render/render.hpp"

#include <fmt/format.h>
#include <glib.h>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char* kUsage =
    "Usage: brevalt-zpl-render [--dpi 203|300|600] [--width DOTS] [--length DOTS]\n"
    "                          LABEL.zpl -o LABEL.png\n"
    "Renders each label (^XA … ^XZ) of the file to a PNG image. With several labels\n"
    "the images are LABEL-1.png, LABEL-2.png, … A file name of - reads standard input.\n"
    "Commands that cannot be shown are listed on standard error.\n";

struct Arguments {
  vexl::render::RenderOptions options;
  std::string input;
  std::string output;
};

std::optional<int> whole_number(std::string_view text) {
  int value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size() || value <= 0)
    return std::nullopt;
  return value;
}

// Nothing when the command line does not make sense.
std::optional<Arguments> parse(int argc, char** argv) {
  Arguments args;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool has_value = i + 1 < argc;
    if ((arg == "--dpi" || arg == "--width" || arg == "--length") && has_value) {
      const auto value = whole_number(argv[++i]);
      if (!value)
        return std::nullopt;
      if (arg == "--dpi")
        args.options.dpi = *value;
      else if (arg == "--width")
        args.options.print_width = *value;
      else
        args.options.label_length = *value;
    } else if (arg == "-o" && has_value) {
      args.output = argv[++i];
    } else if ((arg.empty() || arg[0] != '-' || arg == "-") && args.input.empty()) {
      args.input = arg;
    } else {
      return std::nullopt;
    }
  }
  if (args.input.empty() || args.output.empty())
    return std::nullopt;
  return args;
}

std::optional<std::string> read_input(const std::string& path) {
  std::ostringstream bytes;
  if (path == "-") {
    bytes << std::cin.rdbuf();
    return bytes.str();
  }
  std::ifstream file(path, std::ios::binary);
  if (!file)
    return std::nullopt;
  bytes << file.rdbuf();
  return bytes.str();
}

// label.png, or label-1.png, label-2.png … for a job of several labels.
std::string output_path(const std::string& output, std::size_t index, std::size_t count) {
  if (count == 1)
    return output;
  const std::size_t slash = output.rfind('/');
  std::size_t dot = output.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    dot = output.size();
  return fmt::format("{}-{}{}", output.substr(0, dot), index + 1, output.substr(dot));
}

} // namespace

int main(int argc, char** argv) {
  const auto args = parse(argc, argv);
  if (!args) {
    std::cerr << kUsage;
    return 2;
  }
  const auto zpl = read_input(args->input);
  if (!zpl) {
    std::cerr << fmt::format("Error: cannot read {}\n", args->input);
    return 1;
  }
  const auto labels = vexl::render::render(*zpl, args->options);
  if (!labels) {
    std::cerr << "Error: " << labels.error().multi_line() << "\n";
    return 1;
  }
  if (labels->empty()) {
    std::cerr << "Error: no label (^XA … ^XZ) in the input\n";
    return 1;
  }
  for (std::size_t i = 0; i < labels->size(); ++i) {
    const auto& label = (*labels)[i];
    const std::string path = output_path(args->output, i, labels->size());
    if (cairo_surface_write_to_png(label.image.get(), path.c_str()) != CAIRO_STATUS_SUCCESS) {
      std::cerr << fmt::format("Error: cannot write {}\n", path);
      return 1;
    }
    if (!label.not_shown.empty())
      std::cerr << fmt::format("{}: not shown: {}\n", path, fmt::join(label.not_shown, ", "));
  }
  return 0;
}
