// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the offset dialog's alignment label for the OCR checks:
// alignment-label DPI PRINT-WIDTH LABEL-LENGTH NAME OFFSET-X OFFSET-Y
#include "printers/alignment.hpp"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: alignment-label DPI WIDTH LENGTH NAME X Y\n");
    return 2;
  }
  vexl::dims::PrinterDims record;
  record.dpi = static_cast<std::uint32_t>(std::atoi(argv[1]));
  record.print_width = static_cast<std::uint32_t>(std::atoi(argv[2]));
  record.label_length = static_cast<std::uint32_t>(std::atoi(argv[3]));
  const vexl::dbus::PrintOffset offset{std::atoi(argv[5]), std::atoi(argv[6])};
  std::fputs(
      vexl::printers::alignment_zpl({vexl::printers::alignment_media(&record), argv[4], offset})
          .c_str(),
      stdout);
  return 0;
}
