// SPDX-License-Identifier: GPL-3.0-or-later
#include "dims/dims.hpp"

#include <glib.h>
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

long characters(const std::string& text) {
  EXPECT_TRUE(g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr));
  return g_utf8_strlen(text.data(), static_cast<gssize>(text.size()));
}

std::string spaced(std::size_t chars) {
  std::string text;
  while (text.size() < chars)
    text += "word ";
  text.resize(chars);
  return text;
}

// A row shows every field bounded, whatever the agent sent: a label measures
// all it holds, and a huge unbroken word wraps character by character.
TEST(DimsBounds, EachShownFieldIsBounded) {
  struct Case {
    const char* what;
    std::string text;
    bool shortened;
  } cases[] = {
      {"short", "ZD421 at the dock", false},
      {"exactly at the bound", std::string(kRowTextChars, 'x'), false},
      {"one over", std::string(kRowTextChars + 1, 'x'), true},
      {"long with spaces", spaced(20'000), true},
      {"long unbroken", std::string(20'000, 'x'), true},
      {"multi-byte",
       [] {
         std::string text;
         for (int i = 0; i < 5'000; ++i)
           text += "é😀";
         return text;
       }(),
       true},
      {"controls", std::string(1'000, '\t'), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PrinterInfo shown_info = shown(PrinterInfo{c.text, c.text, c.text, c.text});
    for (const std::string& field :
         {shown_info.uid, shown_info.name, shown_info.detail, shown_info.serial}) {
      EXPECT_LE(characters(field), static_cast<long>(kRowTextChars));
      EXPECT_EQ(field.find("…") != std::string::npos, c.shortened);
      EXPECT_EQ(field.find('\t'), std::string::npos);
    }
    const PrinterDims dims = shown(with_status({}, false, {c.text}, {c.text}));
    EXPECT_LE(characters(dims.errors.at(0)), static_cast<long>(kRowTextChars));
    EXPECT_LE(characters(dims.warnings.at(0)), static_cast<long>(kRowTextChars));
  }
  // The start and the end of a long name both stay.
  const std::string name = "Front " + std::string(1'000, '-') + " Dock";
  EXPECT_EQ(shown(PrinterInfo{"usb:1", name, "", ""}).name.substr(0, 6), "Front ");
  EXPECT_TRUE(shown(PrinterInfo{"usb:1", name, "", ""}).name.ends_with(" Dock"));
}

// Thousands of texts, or one of a megabyte, leave the status line in bounds;
// the tooltip holds more of them, within its own bound.
TEST(DimsBounds, StatusLineAndTooltip) {
  const std::string megabyte(1 << 20, 'E');
  const std::vector<std::string> many(5'000, "paper out on tray 2");
  const PrinterInfo huge{"usb:1", "Dock", std::string(20'000, 'd'), "S1"};
  struct Case {
    const char* what;
    PrinterDims dims;
  } cases[] = {
      {"a megabyte error", with_status({}, false, {megabyte}, {})},
      {"thousands of warnings", with_status({}, true, {}, many)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string summary = summary_line(shown(huge), shown(c.dims));
    const std::string status = summary.substr(summary.rfind('\n') + 1);
    EXPECT_LE(characters(status), static_cast<long>(kRowStatusChars));
    EXPECT_GT(characters(status), static_cast<long>(kRowStatusChars) / 2);

    const std::string tooltip = row_tooltip(huge, &c.dims);
    EXPECT_LE(characters(tooltip), static_cast<long>(kRowTooltipChars));
    EXPECT_GT(characters(tooltip), static_cast<long>(kRowTextChars + kRowStatusChars));
    EXPECT_TRUE(tooltip.starts_with("Dock\nSerial: S1 · ddd")) << tooltip.substr(0, 40);
  }
  // Without a record: the name and the identity line, each as sent when short.
  EXPECT_EQ(row_tooltip(PrinterInfo{"usb:1", "Dock\u202E", "ZD421", ""}, nullptr),
            "Dock\\u{202E}\nUID: usb:1 · ZD421");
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
