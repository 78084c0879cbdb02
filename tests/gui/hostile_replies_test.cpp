// SPDX-License-Identifier: GPL-3.0-or-later
// Replies no real agent or printer sends, as a broken or hostile one could:
// a long text, a long text without a space, a long list and a big body, each
// where the panel shows it. Each is shortened or cut where it is shown, the
// whole of it stays one action away, and a list says how much it left out.
#include "harness.hpp"

#include "compat/compat.hpp"
#include "origins/page.hpp"
#include "printers/logic.hpp"
#include "printers/page.hpp"
#include "test_prints/page.hpp"

#include <adwaita.h>
#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace vexl::test {
namespace {

constexpr const char* kNet = "net:192.168.1.50:9100";

// Counts UTF-8 characters rather than bytes, so every bound below is in characters; passing the
// size means the count stops at the string's end, not at a NUL.
long chars(const std::string& text) {
  return g_utf8_strlen(text.data(), static_cast<gssize>(text.size()));
}

// The longest label text under `root`.
long longest_label(GtkWidget* root) {
  // Starts at zero, so a root with no labels passes any upper bound.
  long longest = 0;
  for (const std::string& text : label_texts(root))
    longest = std::max(longest, chars(text));
  return longest;
}
// Matches a label's whole text only, not a part of it.
bool has_label(GtkWidget* root, const std::string& text) {
  const auto texts = label_texts(root);
  return std::ranges::find(texts, text) != texts.end();
}

// The longest tooltip under `root`.
std::string longest_tooltip(GtkWidget* root) {
  // Compared by byte size; stays empty when no descendant has a tooltip.
  std::string longest;
  find_child(root, [&](GtkWidget* widget) {
    const std::string tooltip = text_of(gtk_widget_get_tooltip_text(widget));
    if (tooltip.size() > longest.size())
      longest = tooltip;
    // Never matching makes find_child visit every descendant, so each tooltip is weighed.
    return false;
  });
  return longest;
}

std::string json_text(const std::string& text) {
  return fmt::format("\"{}\"", text); // the tests' texts need no escapes
}

// One test runs all cases in turn, rebuilding the window and fixture between them.
class HostileRepliesTest : public WindowFixture {
protected:
  // `type` must be the class whose template declares `id`, or the lookup finds nothing.
  GtkWidget* template_child(const char* page_name, GType type, const char* id) {
    return GTK_WIDGET(gtk_widget_get_template_child(page(page_name), type, id));
  }
  GtkWidget* printers_group() {
    return template_child("printers", VEXL_TYPE_PRINTERS_PAGE, "printers_group");
  }
  // The Printers page's rows, by their Diagnostics buttons.
  std::vector<GtkWidget*> diagnostics_buttons() {
    std::vector<GtkWidget*> buttons;
    for (GtkWidget* button : all_of_type(printers_group(), GTK_TYPE_BUTTON))
      if (text_of(gtk_button_get_label(GTK_BUTTON(button))) == "Diagnostics")
        buttons.push_back(button);
    return buttons;
  }
  // The extra child of the alert dialog opened last; null while none is open.
  static GtkWidget* form() {
    const auto open = compat::open_alert_dialogs();
    return open.empty() ? nullptr : compat::alert_dialog_extra_child(open.back());
  }
  // Only the rows the view has built, which can be fewer than its model's items.
  static std::vector<GtkWidget*> scan_results() {
    GtkListView* view = list_view_under(form());
    return view != nullptr ? built_rows(view) : std::vector<GtkWidget*>{};
  }
  // Opens the add dialog, scans and waits for the results.
  void scan() {
    g_signal_emit_by_name(
        template_child("printers", VEXL_TYPE_PRINTERS_PAGE, "add_network_button"), "clicked");
    GtkWidget* button = find_by_type_and_text(form(), GTK_TYPE_BUTTON, "Scan network");
    ASSERT_NE(button, nullptr);
    g_signal_emit_by_name(button, "clicked");
    // The Scan button turns sensitive again once the scan has answered, which marks the results as
    // ready.
    ASSERT_TRUE(pump_until([&] { return gtk_widget_get_sensitive(button); }, 20s));
  }
  // Waits until none is left, so the next case starts without a dialog.
  void close_dialog() {
    for (GtkWidget* open : compat::open_alert_dialogs())
      compat::alert_dialog_close(open);
    ASSERT_TRUE(pump_until([] { return compat::open_alert_dialogs().empty(); }));
  }
};

TEST_F(HostileRepliesTest, EachKindIsBoundedWhereShownWithTheWholeOneActionAway) {
  // Repeats the 12-byte phrase until it reaches 1 MiB: 87,382 copies, 1,048,584 bytes, with spaces
  // to wrap at.
  std::string spaced;
  while (spaced.size() < (1u << 20))
    spaced += "detail word ";
  // No space anywhere, so nothing can wrap it and it must be cut.
  const std::string unbroken(20000, 'N');

  struct Case {
    const char* kind;
    std::function<void()> arrange; // before the window opens
    std::function<void()> check;
  };
  const Case cases[] = {
      {"long text: a printer detail of 1 MB with spaces",
       [&] { Sim::set_printer(kNet, R"({"detail": )" + json_text(spaced) + "}"); },
       [&] {
         // The simulated agent's printers give three rows here; the count printed on failure shows
         // how far the list got.
         ASSERT_TRUE(pump_until([&] { return diagnostics_buttons().size() == 3; })) << diagnostics_buttons().size();
         // Labels stay under 800 characters even though the detail is over a million.
         EXPECT_LE(longest_label(printers_group()), 2 * 400);
         const std::string tooltip = longest_tooltip(printers_group());
         EXPECT_GT(chars(tooltip), 2 * 400) << "more of it in the row's tooltip";
         EXPECT_LE(chars(tooltip), 4000);
         // The tooltip carries the detail's own words, not a placeholder.
         EXPECT_NE(tooltip.find("detail word detail word"), std::string::npos);
       }},
      {"long unbroken text: a scan result's name of 20,000 characters",
       [&] {
         // The JSON list holds the reply's arguments: one array of (name, address, port as uint16,
         // three strings) structs, hence three opening brackets.
         Sim::set_reply("ScanNetworkPrinters", "a(ssqsss)",
                        R"([[[)" + json_text(unbroken) + R"(, "10.0.0.9", 9100, "m", "V1", "raw"]]])");
       },
       [&] {
         scan();
         const auto rows = scan_results();
         ASSERT_EQ(rows.size(), 1u);
         EXPECT_LE(longest_label(rows[0]), 200);
         const std::string tooltip = text_of(gtk_widget_get_tooltip_text(rows[0]));
         // Exactly 4000: the 20,000-character name is cut at that length for the tooltip.
         EXPECT_EQ(chars(tooltip), 4000) << "more of the name in the row's tooltip";
         close_dialog();
       }},
      {"long list: 2,000 printers",
       [&] {
         // The outer bracket is the argument list, the inner one the array; each entry after the
         // first is prefixed with a comma.
         std::string printers = "[[";
         for (int i = 0; i < 2000; ++i)
           printers += fmt::format(R"({}["net:10.1.{}.{}:9100", "P{}", "d", "s"])",
                                   i == 0 ? "" : ",", i / 250, i % 250, i);
         Sim::set_reply("ListPrinters", "a(ssss)", printers + "]]");
       },
       [&] {
         ASSERT_TRUE(pump_until([&] { return diagnostics_buttons().size() == 100; }, 20s));
         // 2000 listed minus 100 shown leaves 1900.
         EXPECT_TRUE(has_label(printers_group(), "1900 more printers are not shown"));
         // Every shown printer gets its record, and only those.
         ASSERT_TRUE(pump_until([] { return Sim::calls("GetPrinterStatus").size() >= 100; }, 30s));
         // Lets any status call beyond the first hundred arrive before the exact count is checked.
         pump_pending();
         EXPECT_EQ(Sim::calls("GetPrinterStatus").size(), 100u);
         EXPECT_EQ(Sim::calls("ListPrinters").size(), 1u);
         GtkWidget* test_prints =
             template_child("test_prints", VEXL_TYPE_TEST_PRINTS_PAGE, "printers_group");
         // The Test prints page lists the same printers under the same cap.
         EXPECT_TRUE(has_label(test_prints, "1900 more printers are not shown"));
       }},
      {"long list: a scan finding 20,000 printers",
       [&] {
         std::string found = "[[";
         for (int i = 0; i < 20000; ++i)
           found += fmt::format(R"({}["Z{}", "10.{}.{}.{}", 9100, "", "", "raw"])",
                                i == 0 ? "" : ",", i, i / 65536, i / 256 % 256, i % 256);
         Sim::set_reply("ScanNetworkPrinters", "a(ssqsss)", found + "]]");
       },
       [&] {
         // Two hundred results listed, rows built only for those on screen:
         // two hundred rows at once held the window.
         g_signal_emit_by_name(
             template_child("printers", VEXL_TYPE_PRINTERS_PAGE, "add_network_button"), "clicked");
         GtkWidget* button = find_by_type_and_text(form(), GTK_TYPE_BUTTON, "Scan network");
         ASSERT_NE(button, nullptr);
         g_signal_emit_by_name(button, "clicked");
         ASSERT_TRUE(pump_until([&] { return gtk_widget_get_sensitive(button); }, 20s));
         pump_pending();
         // The model holds 200 items, the cap; 20,000 minus 200 is the 19,800 in the note below.
         EXPECT_EQ(list_items(list_view_under(form())), 200u);
         EXPECT_FALSE(scan_results().empty());
         // GTK keeps rows for up to 200 items around those on screen: a
         // bound that does not grow with what the scan found.
         EXPECT_LE(scan_results().size(), 210u);
         EXPECT_TRUE(has_label(form(), "Found 20000 printers. Click one to fill the fields below."));
         EXPECT_TRUE(has_label(form(), "19800 more printers are not shown. To add one, type its "
                                       "address in the fields below."));
         close_dialog();
       }},
      {"long list: 10,000 demo labels, one titled with 5 MB",
       [&] {
         std::string demos = R"({"demos": [)";
         for (int i = 0; i < 10000; ++i)
           demos += fmt::format(R"({}{{"id": "d{}", "title": "{}", "description": "D",
                                  "labelSize": "L"}})",
                                i == 0 ? "" : ",", i, i == 0 ? std::string(5 << 20, 'T') : "Demo");
         Sim::set_http("/__demos", 200, demos + "]}");
       },
       [&] {
         GtkWidget* group = template_child("test_prints", VEXL_TYPE_TEST_PRINTS_PAGE, "demos_group");
         ASSERT_TRUE(pump_until([&] { return has_label(group, "9900 more demo labels are not shown"); },
                                20s));
         // 100 rows shown; 10,000 minus 100 gives the 9900 in the note.
         EXPECT_EQ(all_of_type(group, ADW_TYPE_ACTION_ROW).size(), 100u);
         // The huge title stays under 400 characters on screen and exactly 4000 in its tooltip.
         EXPECT_LE(longest_label(group), 400);
         EXPECT_EQ(chars(longest_tooltip(group)), 4000);
       }},
      {"long list: 1,000 approved origins",
       [&] {
         std::string origins = "[[";
         for (int i = 0; i < 1000; ++i)
           origins += fmt::format(R"({}["https://o{}.example", "prompt", 1740838079])",
                                  i == 0 ? "" : ",", i);
         Sim::set_reply("ListOrigins", "a(sst)", origins + "]]");
       },
       [&] {
         GtkWidget* group = template_child("origins", VEXL_TYPE_ORIGINS_PAGE, "origins_group");
         ASSERT_TRUE(
             pump_until([&] { return has_label(group, "700 more origins are not shown"); }, 20s));
         // 300 rows shown, and 1000 minus 300 is the 700 in the note.
         EXPECT_EQ(all_of_type(group, ADW_TYPE_ACTION_ROW).size(), 300u);
       }},
      {"big body: diagnostics of 4 MB",
       [] {},
       [&] {
         std::string report, json;
         // Each line is 24 bytes, so about 174,763 lines reach 4 MiB; `json` escapes the CR LF so
         // that the JSON string decodes to exactly `report`.
         for (int line = 0; report.size() < (4u << 20); ++line) {
           report += fmt::format("{:08} DARKNESS 30.0\r\n", line);
           json += fmt::format("{:08} DARKNESS 30.0\\r\\n", line);
         }
         Sim::set_reply("GetDiagnostics", "s", "[\"" + json + "\"]");
         ASSERT_TRUE(pump_until([&] { return diagnostics_buttons().size() == 3; })) << diagnostics_buttons().size();
         g_signal_emit_by_name(diagnostics_buttons()[0], "clicked");
         ASSERT_TRUE(pump_until([] { return form() != nullptr; }, 20s));
         const auto views = all_of_type(form(), GTK_TYPE_TEXT_VIEW);
         ASSERT_EQ(views.size(), 1u);
         GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(views[0]));
         GtkTextIter start, end;
         gtk_text_buffer_get_bounds(buffer, &start, &end);
         const std::string shown = take_string(gtk_text_buffer_get_text(buffer, &start, &end, TRUE));
         // The text view holds at most 300 KiB of the 4 MiB.
         EXPECT_LE(shown.size(), 300u * 1024);
         EXPECT_TRUE(shown.ends_with("MB are not shown. \u201cCopy report\u201d copies all of it.]"))
             << shown.substr(shown.size() - 200);
         GtkWidget* copy = find_by_type_and_text(form(), GTK_TYPE_BUTTON, "Copy report");
         ASSERT_NE(copy, nullptr);
         g_signal_emit_by_name(copy, "clicked");
         const std::string copied = clipboard_text();
         // Compared with == so a mismatch prints only the size, not two 4 MiB strings.
         EXPECT_TRUE(copied == report) << "the whole report as sent, " << copied.size() << " bytes";
         close_dialog();
       }},
  };
  for (const Case& c : cases) {
    // Failures inside a case are reported under its kind.
    SCOPED_TRACE(c.kind);
    // Each arrange runs before the window exists, so the window's first fetches already meet the
    // hostile reply.
    c.arrange();
    open_window();
    c.check();
    // TearDown then SetUp gives the next case the fixture's fresh start; the last SetUp is paired
    // with the TearDown gtest runs after the test.
    TearDown();
    SetUp();
  }
}

} // namespace
} // namespace vexl::test
