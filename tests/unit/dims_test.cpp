// SPDX-License-Identifier: GPL-3.0-or-later
#include "dims/dims.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using namespace vexl::dims;
using vexl::dbus::PrinterInfo;

const PrinterInfo kPrinter{"usb:1", "Zebra", "ZD421", ""};
constexpr const char* kIdentity = "UID: usb:1 · ZD421";

PrinterDims sized(std::uint32_t dpi, std::uint32_t head, std::uint32_t print,
                  std::uint32_t length) {
  PrinterDims dims;
  dims.dpi = dpi;
  dims.head_width = head;
  dims.print_width = print;
  dims.label_length = length;
  return dims;
}

PrinterDims with_status(PrinterDims dims, std::optional<bool> ready,
                        std::vector<std::string> errors, std::vector<std::string> warnings) {
  dims.ready = ready;
  dims.errors = std::move(errors);
  dims.warnings = std::move(warnings);
  return dims;
}

TEST(DimsSummary, DimensionLineForEachWidthAndLength) {
  struct Case {
    const char* what;
    PrinterDims dims;
    const char* line; // after the identity line; "" for none
  };
  const Case cases[] = {
      {"head and length, print width capped", sized(203, 832, 640, 406),
       "Label length: 2.00\"  ·  Printhead: 4.10\" wide  (406 × 832 dots @ 203 dpi) ⚠ Print "
       "width capped at 3.15\" (^PW640)"},
      {"print width 50 short of the head is no warning", sized(203, 832, 782, 406),
       "Label length: 2.00\"  ·  Printhead: 4.10\" wide  (406 × 832 dots @ 203 dpi)"},
      {"print width 51 short of the head is", sized(203, 832, 781, 406),
       "Label length: 2.00\"  ·  Printhead: 4.10\" wide  (406 × 832 dots @ 203 dpi) ⚠ Print "
       "width capped at 3.85\" (^PW781)"},
      {"print width wider than the head", sized(300, 1248, 1300, 900),
       "Label length: 3.00\"  ·  Printhead: 4.16\" wide  (900 × 1248 dots @ 300 dpi)"},
      {"largest print width does not wrap into a warning", sized(203, 832, UINT32_MAX, 0),
       "Printhead: 4.10\" wide  (832 dots @ 203 dpi)  · length not calibrated"},
      {"head only", sized(203, 832, 0, 0),
       "Printhead: 4.10\" wide  (832 dots @ 203 dpi)  · length not calibrated"},
      {"not calibrated keeps the warning last", sized(203, 832, 400, 0),
       "Printhead: 4.10\" wide  (832 dots @ 203 dpi)  · length not calibrated ⚠ Print width "
       "capped at 1.97\" (^PW400)"},
      {"media size fallback: print width only", sized(203, 0, 640, 0),
       "Printhead: 3.15\" wide  (640 dots @ 203 dpi)  · length not calibrated"},
      {"media size fallback with length", sized(300, 0, 600, 1200),
       "Label length: 4.00\"  ·  Printhead: 2.00\" wide  (1200 × 600 dots @ 300 dpi)"},
      {"no dpi: inches at 203, counts as they are", sized(0, 0, 0, 406),
       "Label length: 2.00\"  (406 dots @ 203 dpi)"},
      {"an exact tie goes to the even digit", sized(600, 0, 0, 75),
       "Label length: 0.12\"  (75 dots @ 600 dpi)"},
      {"0.045 in single precision lies above the tie", sized(600, 0, 0, 27),
       "Label length: 0.05\"  (27 dots @ 600 dpi)"},
      {"nothing reported", sized(0, 0, 0, 0), ""},
      {"resolution alone", sized(600, 0, 0, 0), ""},
  };
  for (const auto& c : cases) {
    const std::string expected =
        *c.line != '\0' ? std::string(kIdentity) + "\n" + c.line : std::string(kIdentity);
    EXPECT_EQ(summary_line(kPrinter, c.dims), expected) << c.what;
  }
}

TEST(DimsSummary, StatusLineFollowsTheDimensionLine) {
  struct Case {
    const char* what;
    PrinterDims dims;
    const char* expected;
  };
  const Case cases[] = {
      {"errors then warnings", with_status({}, false, {"E1", "E2"}, {"W1"}),
       "UID: usb:1 · ZD421\nError: E1, E2 · Warning: W1"},
      {"not ready without texts shows no line", with_status({}, false, {}, {}),
       "UID: usb:1 · ZD421"},
      {"warnings of a ready printer", with_status({}, true, {}, {"ribbon low", "head hot"}),
       "UID: usb:1 · ZD421\nWarning: ribbon low, head hot"},
      {"both lines", with_status(sized(203, 576, 576, 0), false, {"media out"}, {}),
       "UID: usb:1 · ZD421\nPrinthead: 2.84\" wide  (576 dots @ 203 dpi)  · length not "
       "calibrated\nError: media out"},
      {"agent texts are not touched", with_status({}, true, {"<b>a</b>", ""}, {}),
       "UID: usb:1 · ZD421\nError: <b>a</b>, "},
  };
  for (const auto& c : cases)
    EXPECT_EQ(summary_line(kPrinter, c.dims), c.expected) << c.what;
}

TEST(DimsSummary, WithoutARecordItIsTheIdentityLine) {
  const PrinterInfo printer{"net:10.0.0.5:9100", "ZT411", "TCP", "99J"};
  EXPECT_EQ(summary_line(printer), "Serial: 99J · TCP · UID: net:10.0.0.5:9100");
  EXPECT_EQ(summary_line(printer, PrinterDims{}), summary_line(printer));
}

TEST(DimsStatus, NotReadyIsAnErrorElseWarningsWarn) {
  struct Case {
    std::optional<bool> ready;
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
    StatusVerdict verdict;
  };
  const Case cases[] = {
      {std::nullopt, {}, {}, StatusVerdict::None},
      {std::nullopt, {}, {"w"}, StatusVerdict::Warning},
      {false, {}, {}, StatusVerdict::Error},
      {false, {}, {"w"}, StatusVerdict::Error},
      {true, {}, {"w"}, StatusVerdict::Warning},
      // Error texts of a ready printer show in the text only.
      {true, {"e"}, {}, StatusVerdict::None},
      {true, {}, {}, StatusVerdict::None},
  };
  for (const auto& c : cases) {
    const PrinterDims dims = with_status({}, c.ready, c.errors, c.warnings);
    EXPECT_EQ(status_verdict(dims), c.verdict)
        << "ready " << (c.ready ? (*c.ready ? "true" : "false") : "absent") << ", "
        << c.warnings.size() << " warnings";
  }
  EXPECT_EQ(status_icon_view(StatusVerdict::Error),
            (StatusIconView{"dialog-error-symbolic", "error"}));
  EXPECT_EQ(status_icon_view(StatusVerdict::Warning),
            (StatusIconView{"dialog-warning-symbolic", "warning"}));
  EXPECT_EQ(status_icon_view(StatusVerdict::None), std::nullopt);
}

} // namespace
