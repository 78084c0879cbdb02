// SPDX-License-Identifier: GPL-3.0-or-later
#include "test_prints/logic.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using namespace vexl::test_prints;
using vexl::Error;
using vexl::dbus::PrinterInfo;

TEST(TestPrintsResolution, ChoiceDecidesWhatIsSentAndShown) {
  struct Case {
    unsigned position;
    bool selected;
    std::uint32_t detected; // 0: none known
    std::uint32_t sent;
    const char* subtitle;
  };
  const Case cases[] = {
      {0, false, 0, 203, "Detected from the printer"},
      {0, true, 0, 203, "Auto-detect failed; pick a manual override below."},
      {0, true, 300, 300, "Auto-detected: 300 dpi"},
      {0, true, 600, 600, "Auto-detected: 600 dpi"},
      // Manual choices win whatever the printer reported.
      {1, true, 300, 203, "Manual: 203 dpi"},
      {1, false, 0, 203, "Manual: 203 dpi"},
      {2, true, 203, 300, "Manual: 300 dpi"},
      {2, true, 0, 300, "Manual: 300 dpi"},
      // No item there: treated as "Auto-detect".
      {7, true, 300, 300, "Auto-detected: 300 dpi"},
      {0xffffffffu /* nothing selected */, false, 0, 203, "Detected from the printer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "position " << c.position << ", detected " << c.detected);
    const DpiChoice choice = dpi_choice_at(c.position);
    EXPECT_EQ(send_dpi(choice, c.detected), c.sent);
    EXPECT_EQ(dpi_subtitle(choice, c.selected, c.detected), c.subtitle);
  }
}

TEST(TestPrintsRecord, ResolutionAndPreviewMediaAreWhatTheRecordGave) {
  vexl::dims::PrinterDims calibrated;
  calibrated.dpi = 300;
  calibrated.print_width = 812;
  calibrated.label_length = 1218;
  vexl::dims::PrinterDims uncalibrated; // no resolution, label length 0
  uncalibrated.print_width = 576;
  vexl::dims::PrinterDims huge;
  huge.print_width = 4'000'000'000u;
  using M = PreviewMedia;
  EXPECT_EQ(detected_dpi(&calibrated), 300u);
  EXPECT_EQ(detected_dpi(&uncalibrated), 0u);
  EXPECT_EQ(detected_dpi(nullptr), 0u) << "no record yet";
  EXPECT_EQ(preview_media(&calibrated), (M{812, 1218}));
  EXPECT_EQ(preview_media(&uncalibrated), (M{576, std::nullopt}));
  EXPECT_EQ(preview_media(nullptr), M{});
  EXPECT_EQ(preview_media(&huge).print_width, 1'000'000) << "no wrap to a negative width";
}

TEST(TestPrintsSelection, KeepsThePrinterByUidElseTheFirst) {
  const std::vector<PrinterInfo> printers = {
      {"usb:1", "A", "", ""}, {"net:2", "B", "", ""}, {"bt:3", "C", "", ""}};
  EXPECT_EQ(selection_after_refresh(printers, std::string("bt:3")), 2u) << "moved in the list";
  EXPECT_EQ(selection_after_refresh(printers, std::string("usb:1")), 0u);
  EXPECT_EQ(selection_after_refresh(printers, std::string("gone:9")), 0u);
  EXPECT_EQ(selection_after_refresh(printers, std::string("NET:2")), 0u) << "byte for byte";
  EXPECT_EQ(selection_after_refresh(printers, std::nullopt), 0u);
  EXPECT_EQ(selection_after_refresh({}, std::string("usb:1")), std::nullopt);
  // A uid listed twice: the first of them.
  const std::vector<PrinterInfo> twice = {{"x", "", "", ""}, {"y", "", "", ""}, {"y", "", "", ""}};
  EXPECT_EQ(selection_after_refresh(twice, std::string("y")), 1u);
}

TEST(TestPrintsTexts, DemoSubtitleAndToastsKeepAgentTextAsItIs) {
  const vexl::demos::Demo demo{"id", "<b>Tag</b>", "A & B", "2\" \u00d7 1\""};
  EXPECT_EQ(demo_subtitle(demo), "2\" \u00d7 1\"  \u00b7  A & B");
  EXPECT_EQ(demo_subtitle({}), "  \u00b7  ");

  EXPECT_EQ(sent_toast("Shipping label", 300), "Sent \u201cShipping label\u201d at 300 dpi");
  EXPECT_EQ(sent_toast("", 203), "Sent \u201c\u201d at 203 dpi");
  EXPECT_EQ(sent_toast("<i>x</i> &amp;", 600), "Sent \u201c<i>x</i> &amp;\u201d at 600 dpi");

  EXPECT_EQ(demo_title(demo), "<b>Tag</b>");
  EXPECT_EQ(demo_tooltip(demo), std::nullopt);

  // A title of 5 MB, a description without a space: shortened in the row,
  // more of them in the tooltip, and the toast as short as the title.
  const vexl::demos::Demo huge{"id", std::string(5 << 20, 't'), std::string(20000, 'd'), "L"};
  const auto length = [](const std::string& text) {
    return g_utf8_strlen(text.data(), static_cast<gssize>(text.size()));
  };
  EXPECT_EQ(length(demo_title(huge)), long(kDemoTitleChars));
  EXPECT_LE(length(demo_subtitle(huge)), long(kDemoLabelSizeChars + kDemoDescriptionChars + 5));
  const auto tooltip = demo_tooltip(huge);
  ASSERT_TRUE(tooltip);
  EXPECT_EQ(length(*tooltip), long(kDemoTooltipChars));
  EXPECT_LE(length(sent_toast(huge.title, 203)), long(kDemoTitleChars + 20));
  EXPECT_EQ(demos_left_out_text(0), "");
  EXPECT_EQ(demos_left_out_text(9900), "9900 more demo labels are not shown");

  const Error unreachable =
      Error("connection refused").context("GET http://127.0.0.1:9100/__demos/a?dpi=203");
  EXPECT_EQ(load_failed_toast(unreachable),
            "Could not load demo: GET http://127.0.0.1:9100/__demos/a?dpi=203");
}

TEST(TestPrintsSend, OnlyPermissionDeniedOrEaccesGivesThePermissionAdvice) {
  const std::string advice = "Send failed: permission denied. Click Refresh on the Printers tab.";
  struct Case {
    const char* agent_text;
    bool permission;
  };
  const Case cases[] = {
      {"open /dev/usb/lp0: Permission denied", true},
      {"PERMISSION DENIED", true},
      {"errno EACCES", true},
      {"EaCcEs", true},
      {"EACCESS", true}, // contains "eacces"
      // Other words for it are not this page's rule.
      {"/dev/usb/lp0: access denied", false},
      {"permission-denied", false},
      {"printer offline", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.agent_text);
    const Error error = Error(std::string("com.brevalt.BrowserAgent1.Error.Io: ") + c.agent_text)
                            .context("PrintZpl(usb:1, 12 bytes)");
    const std::string line = error.one_line();
    EXPECT_EQ(is_permission_denied(line), c.permission);
    EXPECT_EQ(send_failed_toast(error), c.permission ? advice : "Send failed: " + line);
  }
  // A proxy that could not be set up is reported the same way.
  EXPECT_EQ(send_failed_toast(Error("no bus").context("agent proxy")),
            "Send failed: agent proxy: no bus");
}

} // namespace
