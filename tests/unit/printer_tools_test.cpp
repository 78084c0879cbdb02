// SPDX-License-Identifier: GPL-3.0-or-later
// The offset, quality and diagnostics dialogs' decisions and texts, and how
// their reports are shown.
#include "printers/diagnostics.hpp"
#include "printers/offset.hpp"
#include "printers/quality.hpp"
#include "printers/text.hpp"

#include "base/logging.hpp"

#include "../common/logged.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using namespace vexl::printers;
using vexl::Error;
using vexl::dbus::PrintOffset;
using vexl::dbus::PrintQuality;

// These compare both fields of the D-Bus structs. Because they live in this anonymous namespace,
// the tests compare with EXPECT_TRUE(a == b).
bool operator==(PrintOffset a, PrintOffset b) {
  return a.horizontal == b.horizontal && a.vertical == b.vertical;
}
bool operator==(PrintQuality a, PrintQuality b) {
  return a.speed == b.speed && a.darkness == b.darkness;
}

// Its one-line form puts the context first, then ": " and the message, as the expected toasts and
// logs below show.
const Error kDbusError =
    Error("com.brevalt.BrowserAgent1.Error.Internal: boom").context("SetPrintOffset(usb:1, 5, -3)");

using vexl::test::logged;

// The hint is dots / dpi × 25.4 in single precision, shown with two decimals and a sign. For
// example, 10 dots at 203 dpi gives 1.2512, shown as +1.25; 200 gives 25.0246, shown as 25.02; 12
// at 300 dpi gives 1.016, shown as 1.02. The one-argument form uses 203 dpi.
TEST(Offset, HintInSinglePrecisionAtTheGivenResolution) {
  struct Case {
    std::int32_t dots;
    std::uint32_t dpi;
    const char* hint;
  };
  const Case cases[] = {
      {0, 203, "\u2248 +0.00 mm"},  {1, 203, "\u2248 +0.13 mm"},    {10, 203, "\u2248 +1.25 mm"},
      {-3, 203, "\u2248 -0.38 mm"}, {200, 203, "\u2248 +25.02 mm"}, {-200, 203, "\u2248 -25.02 mm"},
      {12, 300, "\u2248 +1.02 mm"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(offset_hint(c.dots, c.dpi), c.hint) << c.dots << " @ " << c.dpi;
  EXPECT_EQ(offset_hint(10), "\u2248 +1.25 mm"); // 203 dpi for every printer
}

// Only the exact response "save" saves, clamping each axis to ±200: 250 becomes 200 and -201
// becomes -200. "reset" saves 0, 0 whatever the fields hold. Any other response, "Save" included,
// saves nothing. initial_offset clamps the reported offset the same way and shows 0, 0 when the
// read failed.
TEST(Offset, ResponsesSaveWithinTheLimits) {
  struct Case {
    const char* response;
    std::int64_t x, y;
    std::optional<PrintOffset> saved;
  };
  const Case cases[] = {
      {"save", 5, -3, PrintOffset{5, -3}},
      {"save", 250, -201, PrintOffset{200, -200}},
      {"save", 0, 0, PrintOffset{0, 0}},
      {"reset", 17, -9, PrintOffset{0, 0}}, // the fields are not read
      {"cancel", 5, 5, std::nullopt},
      {"close", 5, 5, std::nullopt},
      {"Save", 5, 5, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto saved = offset_to_save(c.response, c.x, c.y);
    ASSERT_EQ(saved.has_value(), c.saved.has_value()) << c.response;
    if (saved) {
      EXPECT_TRUE(*saved == *c.saved)
          << c.response << " " << saved->horizontal << "," << saved->vertical;
    }
  }
  EXPECT_TRUE(initial_offset(PrintOffset{-300, 7}) == (PrintOffset{-200, 7}));
  EXPECT_TRUE(initial_offset(std::unexpected(Error("agent proxy"))) == (PrintOffset{0, 0}));
}

// The fields hold ±200; anything the printer reports beyond is said, per
// axis, with its sign, and only then.
TEST(Offset, AReportedShiftBeyondTheLimitsIsSaid) {
  // The horizontal note comes before the vertical one, separated by a space, and the shared
  // sentence follows once. The int32 extremes are printed exactly, sign included. A failed read
  // gives no note.
  const std::string after = " Save is available once you change a value.";
  const auto x = [](const char* dots) {
    return std::string("The printer reports a horizontal offset of ") + dots +
           " dots, outside what can be set here (-200 to +200).";
  };
  const auto y = [](const char* dots) {
    return std::string("The printer reports a vertical offset of ") + dots +
           " dots, outside what can be set here (-200 to +200).";
  };
  struct Case {
    PrintOffset reported;
    std::string note;
  } cases[] = {
      {{0, 0}, ""},
      {{5, -3}, ""},
      {{200, -200}, ""},
      {{-200, 200}, ""},
      {{201, 0}, x("+201") + after},
      {{0, -201}, y("-201") + after},
      {{2147483647, 7}, x("+2147483647") + after},
      {{-2147483647 - 1, 2147483647}, x("-2147483648") + " " + y("+2147483647") + after},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.reported.horizontal << ", " << c.reported.vertical);
    EXPECT_EQ(offset_outside_note(c.reported), c.note);
  }
  EXPECT_EQ(offset_outside_note(std::unexpected(Error("agent proxy"))), "");
}

// Every value gets a sign, +0 included, and 0, 0 reads as "cleared". The log escapes the newline
// in the printer id as \n, while the error's own text is kept.
TEST(Offset, TextsShowSignsAndTheOneLineError) {
  EXPECT_EQ(offset_heading("Dock"), "Print offset \u00b7 Dock");
  EXPECT_EQ(offset_saved_toast("Dock", {5, -3}), "Offset for Dock: +5, -3 dots");
  EXPECT_EQ(offset_saved_toast("Dock", {0, 4}), "Offset for Dock: +0, +4 dots");
  EXPECT_EQ(offset_saved_toast("Dock", {0, 0}), "Offset cleared for Dock");
  EXPECT_EQ(offset_failed_toast(kDbusError), "Could not save offset: SetPrintOffset(usb:1, 5, -3): "
                                             "com.brevalt.BrowserAgent1.Error.Internal: boom");
  EXPECT_EQ(logged([] { log_offset_failed("usb:\n1", kDbusError); }),
            " WARN brevalt_browser_linux_ui::printers: set_print_offset(usb:\\n1): "
            "SetPrintOffset(usb:1, 5, -3): com.brevalt.BrowserAgent1.Error.Internal: boom\n");
}

// A reported 0 means not set and shows the defaults, speed 4 and darkness 15. So {1, 0} shows
// darkness 15, though 0 is a darkness that can be saved. Values above the ranges are clamped to 14
// and 30, and a failed read shows {4, 15}. quality_to_save clamps into speed 1 to 14 and darkness
// 0 to 30, so (0, -5) saves {1, 0}.
TEST(Quality, ZeroMeansNotSetAndValuesStayInRange) {
  struct Case {
    vexl::Result<PrintQuality> reported;
    PrintQuality shown;
  };
  const Case cases[] = {
      {PrintQuality{0, 0}, {4, 15}},
      {PrintQuality{6, 20}, {6, 20}},
      {PrintQuality{20, 31}, {14, 30}},
      {PrintQuality{1, 0}, {1, 15}},
      {std::unexpected(Error("agent proxy")), {4, 15}},
  };
  for (const Case& c : cases) {
    const PrintQuality shown = initial_quality(c.reported);
    EXPECT_TRUE(shown == c.shown) << +shown.speed << "/" << +shown.darkness;
  }
  EXPECT_TRUE(quality_to_save(0, -5) == (PrintQuality{1, 0}));
  EXPECT_TRUE(quality_to_save(300, 300) == (PrintQuality{14, 30}));
  EXPECT_TRUE(quality_to_save(6, 20) == (PrintQuality{6, 20}));
  // Every preset lies within the ranges it is saved with.
  for (const QualityPreset& preset : kQualityPresets)
    EXPECT_TRUE(quality_to_save(preset.speed, preset.darkness) ==
                (PrintQuality{preset.speed, preset.darkness}))
        << preset.label;
}

// 0 is "not set", never outside; speed holds 1 to 14, darkness 0 to 30.
TEST(Quality, AReportedValueBeyondTheRangesIsSaid) {
  // When both values are outside, the speed note comes first. A speed of 0 counts as not set, so
  // {0, 255} mentions only the darkness. A failed read gives no note.
  const std::string after = " Save is available once you change a value.";
  const auto speed = [](const char* value) {
    return std::string("The printer reports a speed of ") + value +
           " inches/sec, outside what can be set here (1 to 14).";
  };
  const auto darkness = [](const char* value) {
    return std::string("The printer reports a darkness of ") + value +
           ", outside what can be set here (0 to 30).";
  };
  struct Case {
    PrintQuality reported;
    std::string note;
  } cases[] = {
      {{0, 0}, ""},
      {{6, 20}, ""},
      {{1, 30}, ""},
      {{14, 0}, ""},
      {{15, 20}, speed("15") + after},
      {{6, 31}, darkness("31") + after},
      {{255, 255}, speed("255") + " " + darkness("255") + after},
      {{0, 255}, darkness("255") + after},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << unsigned{c.reported.speed} << "/" << unsigned{c.reported.darkness});
    EXPECT_EQ(quality_outside_note(c.reported), c.note);
  }
  EXPECT_EQ(quality_outside_note(std::unexpected(Error("agent proxy"))), "");
}

// An empty printer name still leaves the leading ": ". The save and read logs name
// set_print_quality and get_print_quality.
TEST(Quality, TextsNameThePrinterAndTheError) {
  const Error error = Error("no reply").context("SetPrintQuality(usb:1, speed=1, dark=30)");
  EXPECT_EQ(quality_heading("Dock"), "Print quality \u00b7 Dock");
  EXPECT_EQ(quality_saved_toast("Dock", {6, 20}), "Dock: speed 6 IPS, darkness 20 (saved)");
  EXPECT_EQ(quality_saved_toast("", {1, 30}), ": speed 1 IPS, darkness 30 (saved)");
  EXPECT_EQ(quality_failed_toast(error),
            "Could not save quality: SetPrintQuality(usb:1, speed=1, dark=30): no reply");
  EXPECT_EQ(logged([&] { log_quality_save_failed("usb:1", error); }),
            " WARN brevalt_browser_linux_ui::printers: set_print_quality(usb:1): "
            "SetPrintQuality(usb:1, speed=1, dark=30): no reply\n");
  const Error read = Error("gone").context("GetPrintQuality(usb:1)");
  EXPECT_EQ(logged([&] { log_quality_read_failed("usb:1", read); }),
            " WARN brevalt_browser_linux_ui::printers: get_print_quality(usb:1): "
            "GetPrintQuality(usb:1): gone\n");
}

TEST(Diagnostics, Texts) {
  // An empty name still gives the heading its separator. The failed toast and the log both show
  // the context before the message.
  const Error error = Error("timed out").context("GetDiagnostics(bt:AC)");
  EXPECT_EQ(diagnostics_heading("Dock"), "Diagnostics \u00b7 Dock");
  EXPECT_EQ(diagnostics_heading(""), "Diagnostics \u00b7 ");
  EXPECT_EQ(diagnostics_failed_toast(error),
            "Diagnostics failed: GetDiagnostics(bt:AC): timed out");
  EXPECT_EQ(logged([&] { log_diagnostics_failed("bt:AC", error); }),
            " WARN brevalt_browser_linux_ui::printers: get_diagnostics(bt:AC): "
            "GetDiagnostics(bt:AC): timed out\n");
}

TEST(Reports, EachLineIsShownReadablyAndTheLineBreaksStay) {
  const struct {
    std::string report;
    std::string shown;
  } cases[] = {
      {"", ""},
      {"a\nb\n", "a\nb\n"},
      // Printers end their lines with CR LF; a lone CR could overwrite a line.
      {"~HS\r\n030\r\n", "~HS\n030\n"},
      {"a\rb", "a\\u{000D}b"},
      {"col\tcol\t", "col\tcol\t"},
      {std::string("nul\0x\x1b[2Jy\n\u202eevil", 18), "nul\\u{0000}x\\u{001B}[2Jy\n\\u{202E}evil"},
      {"bad \xff byte", "bad \\xFF byte"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(readable_lines(c.report), c.shown) << c.report;
}

// Only bytes beyond kReportShownBytes are left out. The note about them may add up to 200 bytes
// more.
TEST(Reports, ABigReportIsShownUpToItsBoundAndSaysWhatItLeftOut) {
  // Small reports are shown whole, as readable_lines shows them.
  EXPECT_EQ(report_shown("~HS\r\n030\r\n\u202e"), "~HS\n030\n\\u{202E}");

  // 20 MB of short lines: cut after the last whole line within the bound.
  std::string lines;
  // Builds at least 20 MiB of CR LF lines. The text before the note must end on a whole line, with
  // its CR LF already turned into LF.
  while (lines.size() < 20u << 20)
    lines += "PRINT WIDTH 812 DOTS\r\n";
  const std::string shown = report_shown(lines);
  EXPECT_LE(shown.size(), kReportShownBytes + 200);
  const std::size_t note = shown.find("\n\n[The report is cut here; the remaining ");
  ASSERT_NE(note, std::string::npos);
  EXPECT_TRUE(shown.substr(0, note).ends_with("PRINT WIDTH 812 DOTS")) << "whole lines only";
  EXPECT_TRUE(shown.ends_with("MB are not shown. \u201cCopy report\u201d copies all of it.]"))
      << shown.substr(note);

  // One line of 1 MB without a break: shortened in the middle, not wrapped
  // whole by the text view.
  const std::string one_line(1 << 20, 'x');
  // A 1 MiB line with no break is shortened around a "…", and the same cut note is added.
  const std::string short_line = report_shown(one_line);
  EXPECT_LE(short_line.size(), kReportLineChars * 3 + 200);
  EXPECT_NE(short_line.find("\u2026"), std::string::npos);
  EXPECT_NE(short_line.find("[The report is cut here; "), std::string::npos);

  // A cut never splits a character.
  std::string wide;
  while (wide.size() < kReportShownBytes + 10)
    wide += "\u00e9";
  // The leading "a" puts each 2-byte character on odd offsets, so a cut at a round byte bound
  // would fall mid-character. The output must still be valid UTF-8.
  const std::string wide_shown = report_shown(std::string(1, 'a') + wide);
  EXPECT_TRUE(g_utf8_validate(wide_shown.data(), static_cast<gssize>(wide_shown.size()), nullptr));
}

} // namespace
