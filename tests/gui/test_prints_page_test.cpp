// SPDX-License-Identifier: GPL-3.0-or-later
// The Test Prints page against the simulated agent.
#include "harness.hpp"

#include "test_prints/page.hpp"

#include <adwaita.h>

#include <algorithm>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vexl::test {
namespace {

// Drives the Test Prints page against the simulated agent. Sim's HTTP stubs serve the demo list
// and the ZPL bodies, and Sim's method stubs script printer replies, failures, hangs and delays.
// The tests then work the page's widgets directly and pump the main loop until a condition holds.
// Helpers read rows, buttons, spinners and check buttons back from the live widget tree, so each
// check sees the page's current state. Results are checked through titles, subtitles, toasts,
// warnings captured from stdout and the jobs Sim records as printed. Sim state set before
// open_window decides what the page's first refresh sees.
constexpr const char* kUsb = "usb:0a5f:0181:D4J192800123"; // "Zebra ZD421-203dpi"
constexpr const char* kNet = "net:192.168.1.50:9100";      // "Zebra ZT411", 300 dpi
constexpr const char* kBt = "bt:AC:3F:A4:12:34:56";        // "Zebra ZQ520", no resolution
// Error name handed to Sim::fail; the tests expect it inside both the logged warning and the
// toast.
constexpr const char* kAgentError = "com.brevalt.BrowserAgent1.Error.Io";
// Resolution subtitle while auto-detect has no value: either the record has not arrived yet or the
// printer's record carries no resolution.
constexpr const char* kAutoFailed = "Auto-detect failed; pick a manual override below.";

// Demo texts that would change if anything read them as markup.
constexpr const char* kDemoList = R"({"demos": [
  {"id": "probe", "title": "Probe <b>bold</b> & \u201cq\u201d", "labelSize": "4\" \u00d7 6\"",
   "description": "Line <i>one</i> &amp; two", "features": ["^XA"]},
  {"id": "plain", "title": "", "description": "", "labelSize": ""}
]})";
// Must equal the probe entry's title in kDemoList once its JSON escapes are decoded, so that
// titled() and the toast texts match it.
constexpr const char* kProbeTitle = "Probe <b>bold</b> & \u201cq\u201d";

// The probe's ZPL per resolution: line ends of both kinds, UTF-8 text, and a
// body with and one without a final line end. The agent must get them as is.
const std::map<unsigned, std::string> kProbeZpl = {
    {203, "^XA\r\n^FO10,10^CI28^FDCaf\xc3\xa9 \xe2\x82\xac 203^FS\r\n^XZ"},
    {300, "^XA\n^FDna\xc3\xafve 300^FS\n^XZ\n"},
    {600, "^XA^FD600\t\xe2\x9c\x93^FS^XZ\r\n"},
};

// Adds page-specific lookups to WindowFixture, which supplies open_window, page, pump_until,
// window_, agent_ and toasts_.
class TestPrintsPageTest : public WindowFixture {
protected:
  // Serves the probe demos; call before the window opens.
  static void serve_probe_demos() {
    Sim::set_http("/__demos", 200, kDemoList);
    // The resolution travels as a query parameter and each resolution gets a different body, so
    // fetching at the wrong resolution shows up in the printed_jobs checks.
    for (const auto& [dpi, zpl] : kProbeZpl)
      Sim::set_http_bytes("/__demos/probe?dpi=" + std::to_string(dpi), 200, zpl);
  }

  GtkWidget* test_prints() { return page("test_prints"); }
  GtkWidget* child(const char* id) {
    return GTK_WIDGET(gtk_widget_get_template_child(test_prints(), VEXL_TYPE_TEST_PRINTS_PAGE, id));
  }
  // Opens the window and waits for the demo rows.
  void open_with_demos() {
    open_window();
    // An ASSERT failing here only returns from this helper; the calling test goes on running.
    ASSERT_TRUE(pump_until([this] { return !demo_rows().empty(); }));
  }
  // Refreshes the page and waits until the printers have been listed again,
  // which builds the picker's rows anew.
  void refresh() {
    std::vector<Ref<GtkWidget>> before;
    for (GtkWidget* row : printer_rows())
      before.push_back(share_ref(row)); // no new row takes an old one's address
    vexl_page_refresh(VEXL_PAGE(test_prints()));
    // A rebuild is detected by the first row's address changing; with no rows before, any row
    // counts. EXPECT rather than ASSERT, so a timeout is recorded but the test continues.
    EXPECT_TRUE(pump_until([&] {
      const auto rows = printer_rows();
      return !rows.empty() && (before.empty() || rows[0] != before[0].get());
    }));
  }

  // Collects every action row under the group, including hint rows such as "No printers
  // connected".
  std::vector<GtkWidget*> printer_rows() { return rows_in(child("printers_group")); }
  std::vector<GtkWidget*> demo_rows() { return rows_in(child("demos_group")); }
  GtkWidget* printer_row(const std::string& title) { return titled(printer_rows(), title); }
  GtkWidget* demo_row(const std::string& title) { return titled(demo_rows(), title); }

  std::string dpi_subtitle() { return subtitle_of(child("dpi_row")); }
  void choose_dpi(unsigned position) {
    adw_combo_row_set_selected(ADW_COMBO_ROW(child("dpi_row")), position);
  }

  // A visible spinner on a printer row marks a record that has not arrived yet; true once no row
  // shows one.
  bool all_records_in() {
    for (GtkWidget* row : printer_rows())
      if (gtk_widget_get_visible(spinner(row)))
        return false;
    return true;
  }

  // Clicks the demo's Send button and returns the toasts it brought by the
  // time the button is usable again.
  std::vector<std::string> send(const std::string& title) {
    // Cleared first so that only this send's toasts come back. The wait also needs the button
    // sensitive again, because the page disables it while a print is in flight.
    toasts_.clear();
    GtkWidget* button = send_button(demo_row(title));
    g_signal_emit_by_name(button, "clicked");
    EXPECT_TRUE(pump_until([&] { return !toasts_.empty() && gtk_widget_get_sensitive(button); }));
    return toasts_;
  }

  static std::vector<GtkWidget*> rows_in(GtkWidget* widget) {
    std::vector<GtkWidget*> out;
    collect_rows(widget, out);
    return out;
  }
  // Returns the first row whose title matches. If none matches, it records a non-fatal failure and
  // returns nullptr.
  static GtkWidget* titled(const std::vector<GtkWidget*>& rows, const std::string& title) {
    for (GtkWidget* row : rows)
      if (title == adw_preferences_row_get_title(ADW_PREFERENCES_ROW(row)))
        return row;
    ADD_FAILURE() << "no row titled \"" << title << "\"";
    return nullptr;
  }
  // Titles in tree order, so comparisons against a vector also check the order of the rows.
  static std::vector<std::string> titles(const std::vector<GtkWidget*>& rows) {
    std::vector<std::string> out;
    for (GtkWidget* row : rows)
      out.emplace_back(adw_preferences_row_get_title(ADW_PREFERENCES_ROW(row)));
    return out;
  }
  // Matches subclasses too; returns whichever matching descendant find_child reaches.
  static GtkWidget* of_type(GtkWidget* row, GType type) {
    return find_child(row, [type](GtkWidget* w) { return g_type_is_a(G_OBJECT_TYPE(w), type); });
  }
  static GtkWidget* spinner(GtkWidget* row) { return of_type(row, GTK_TYPE_SPINNER); }
  static GtkWidget* check(GtkWidget* row) { return of_type(row, GTK_TYPE_CHECK_BUTTON); }
  static GtkWidget* send_button(GtkWidget* row) {
    return find_by_type_and_text(row, GTK_TYPE_BUTTON, "Send");
  }
  static bool checked(GtkWidget* row) {
    return gtk_check_button_get_active(GTK_CHECK_BUTTON(check(row)));
  }
  // Activating a row's check button is how a printer is selected; the page reacts to the toggle.
  static void pick(GtkWidget* row) {
    gtk_check_button_set_active(GTK_CHECK_BUTTON(check(row)), TRUE);
  }
  // The icon the page put before the row's texts.
  static GtkWidget* prefix_image(GtkWidget* row) {
    // Only visible images with an icon name count, so an empty or hidden image slot does not.
    return find_child(row, [](GtkWidget* w) {
      return GTK_IS_IMAGE(w) && gtk_widget_get_visible(w) &&
             gtk_image_get_icon_name(GTK_IMAGE(w)) != nullptr;
    });
  }

  // Whether a label under `row` shows `text` as plain text, not as markup.
  static bool shows_literally(GtkWidget* row, const std::string& text) {
    // The label is found by its displayed text. The test then also requires markup off and the raw
    // label equal to that text. A label parsed as markup would display "bold" for "<b>bold</b>",
    // so either check catches it.
    GtkWidget* label = find_child(row, [&](GtkWidget* w) {
      return GTK_IS_LABEL(w) && text == gtk_label_get_text(GTK_LABEL(w));
    });
    return label != nullptr && !gtk_label_get_use_markup(GTK_LABEL(label)) &&
           text == gtk_label_get_label(GTK_LABEL(label));
  }

  static std::string logged_by(const std::function<void()>& action) {
    // Everything the action writes to stdout, which is where the page's warnings go, is returned
    // as one string.
    testing::internal::CaptureStdout();
    action();
    return testing::internal::GetCapturedStdout();
  }

private:
  static void collect_rows(GtkWidget* widget, std::vector<GtkWidget*>& out) {
    for (GtkWidget* c = gtk_widget_get_first_child(widget); c != nullptr;
         c = gtk_widget_get_next_sibling(c)) {
      // Recursion stops at an action row, so widgets nested inside a row are never collected as
      // rows of their own.
      if (ADW_IS_ACTION_ROW(c))
        out.push_back(c);
      else
        collect_rows(c, out);
    }
  }
};

TEST_F(TestPrintsPageTest, BeforeTheFirstRefreshThePageShowsItsLayout) {
  // A page that is never wired or refreshed, so only its template contents are present.
  // g_object_ref_sink takes the floating reference, which the unref at the end drops.
  GtkWidget* fresh =
      GTK_WIDGET(g_object_ref_sink(g_object_new(VEXL_TYPE_TEST_PRINTS_PAGE, nullptr)));
  auto group = [&](const char* id) {
    return ADW_PREFERENCES_GROUP(
        gtk_widget_get_template_child(fresh, VEXL_TYPE_TEST_PRINTS_PAGE, id));
  };
  auto* dpi_row =
      ADW_COMBO_ROW(gtk_widget_get_template_child(fresh, VEXL_TYPE_TEST_PRINTS_PAGE, "dpi_row"));
  // The resolution group has no template id of its own, so it is reached as the dpi row's
  // ancestor.
  auto* resolution = ADW_PREFERENCES_GROUP(
      gtk_widget_get_ancestor(GTK_WIDGET(dpi_row), ADW_TYPE_PREFERENCES_GROUP));
  struct Expected {
    AdwPreferencesGroup* group;
    const char* title;
    const char* description;
  };
  const Expected groups[] = {
      {group("printers_group"), "Printer",
       "Pick a printer to send demo labels to. Calibrated dimensions appear on the selected row."},
      {resolution, "Resolution",
       "Auto-detected via Link-OS SGD. Switch to manual if your printer doesn't speak SGD."},
      {group("demos_group"), "Demo labels",
       "Each demo exercises a different ZPL feature so you can verify what your specific printer "
       "+ media combination supports. Click a row to send that label."},
  };
  for (const auto& g : groups) {
    ASSERT_NE(g.group, nullptr);
    EXPECT_STREQ(adw_preferences_group_get_title(g.group), g.title);
    EXPECT_STREQ(adw_preferences_group_get_description(g.group), g.description);
  }
  EXPECT_TRUE(rows_in(GTK_WIDGET(group("printers_group"))).empty());
  EXPECT_TRUE(rows_in(GTK_WIDGET(group("demos_group"))).empty());

  EXPECT_STREQ(adw_preferences_row_get_title(ADW_PREFERENCES_ROW(dpi_row)), "Print resolution");
  EXPECT_EQ(subtitle_of(GTK_WIDGET(dpi_row)), "Detected from the printer");
  EXPECT_EQ(adw_combo_row_get_selected(dpi_row), 0u);
  GListModel* items = adw_combo_row_get_model(dpi_row);
  // Positions 0, 1 and 2 are auto-detect, 203 and 300 dpi; choose_dpi uses these same positions in
  // the later tests.
  ASSERT_EQ(g_list_model_get_n_items(items), 3u);
  const char* labels[] = {"Auto-detect", "203 dpi", "300 dpi"};
  for (guint i = 0; i < 3; ++i)
    EXPECT_STREQ(gtk_string_list_get_string(GTK_STRING_LIST(items), i), labels[i]);
  g_object_unref(fresh);
}

TEST_F(TestPrintsPageTest, DemoRowsAreBuiltOnceAndShowTheAgentsTextsLiterally) {
  serve_probe_demos();
  open_with_demos();

  const auto rows = demo_rows();
  ASSERT_EQ(titles(rows), (std::vector<std::string>{kProbeTitle, ""}));
  // The subtitle is labelSize, then two spaces, a middle dot and two spaces, then the description.
  // With both fields empty, as for "plain", only the separator remains. The "&amp;" stays exactly
  // as served.
  const std::string subtitles[] = {"4\" \u00d7 6\"  \u00b7  Line <i>one</i> &amp; two",
                                   "  \u00b7  "};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    GtkWidget* row = rows[i];
    EXPECT_EQ(subtitle_of(row), subtitles[i]);
    EXPECT_TRUE(shows_literally(row, subtitles[i]));
    GtkWidget* image = prefix_image(row);
    ASSERT_NE(image, nullptr);
    EXPECT_STREQ(gtk_image_get_icon_name(GTK_IMAGE(image)), "document-print-symbolic");
    EXPECT_EQ(gtk_image_get_pixel_size(GTK_IMAGE(image)), 20);
    GtkWidget* button = send_button(row);
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(gtk_widget_has_css_class(button, "suggested-action"));
    EXPECT_EQ(gtk_widget_get_valign(button), GTK_ALIGN_CENTER);
    // The Send button is the row's activatable widget, so activating the row clicks it.
    EXPECT_EQ(adw_action_row_get_activatable_widget(ADW_ACTION_ROW(row)), button);
  }
  EXPECT_TRUE(shows_literally(rows[0], kProbeTitle));

  // Later refreshes neither ask again nor rebuild.
  Sim::set_http("/__demos", 200, R"({"demos": []})");
  // The demo list is now empty; if the page fetched it again, its rows would vanish, so unchanged
  // row pointers for 300 ms show neither a refetch nor a rebuild.
  refresh();
  vexl_window_refresh_all(window_);
  EXPECT_FALSE(pump_until([&] { return demo_rows() != rows; }, 300ms));
}

TEST_F(TestPrintsPageTest, AFailedDemoListLeavesOneHintRowUntilThePageIsBuiltAgain) {
  Sim::set_http("/__demos", 500, "boom");
  // The failed fetch still leaves a hint row, which is enough for open_with_demos to return.
  const std::string log = logged_by([&] { open_with_demos(); });

  const auto rows = demo_rows();
  ASSERT_EQ(titles(rows), std::vector<std::string>{"Demos unavailable"});
  EXPECT_EQ(subtitle_of(rows[0]), "Agent isn't reachable at http://127.0.0.1:9100/__demos. Open "
                                  "Settings \u2192 Status \u2192 Restart agent.");
  // The hint row carries neither an icon nor a Send button.
  EXPECT_EQ(prefix_image(rows[0]), nullptr);
  EXPECT_EQ(send_button(rows[0]), nullptr);
  // The warning names the request, then a blank line and a "Caused by:" chain.
  EXPECT_NE(log.find(" WARN brevalt_browser_linux_ui::test_prints: demos::fetch_all: GET "
                     "http://127.0.0.1:9100/__demos\n\nCaused by:\n"),
            std::string::npos)
      << log;

  // The agent answers again: this page still does not ask.
  Sim::clear_http();
  refresh();
  EXPECT_FALSE(pump_until([&] { return demo_rows() != rows; }, 300ms));

  // A new window asks again; an empty list is no error.
  gtk_window_destroy(GTK_WINDOW(window_));
  Sim::set_http("/__demos", 200, R"({"demos": [], "version": 2})");
  const std::string second = logged_by([&] {
    open_window();
    EXPECT_FALSE(pump_until([&] { return !demo_rows().empty(); }, 500ms));
  });
  EXPECT_EQ(second.find("demos::fetch_all"), std::string::npos) << second;
}

TEST_F(TestPrintsPageTest, SendsTheServedBytesUnchangedAtTheChosenResolution) {
  serve_probe_demos();
  // Gives the first printer a 600 dpi record. Because GetPrinterDpi hangs, the first send below
  // goes out at 203 dpi without it.
  Sim::set_printer(kUsb, R"({"dpi": 600})");
  // No record arrives while the resolution query hangs.
  Sim::hang("GetPrinterDpi");
  open_with_demos();

  ASSERT_EQ(titles(printer_rows()),
            (std::vector<std::string>{"Zebra ZD421-203dpi", "Zebra ZT411", "Zebra ZQ520"}));
  EXPECT_TRUE(checked(printer_row("Zebra ZD421-203dpi"))) << "the first printer starts selected";
  for (GtkWidget* row : printer_rows())
    EXPECT_TRUE(gtk_spinner_get_spinning(GTK_SPINNER(spinner(row))));
  EXPECT_EQ(dpi_subtitle(), kAutoFailed);
  EXPECT_EQ(send(kProbeTitle), std::vector<std::string>{"Sent \u201c" + std::string(kProbeTitle) +
                                                        "\u201d at 203 dpi"});
  EXPECT_EQ(Sim::printed_jobs(), (std::vector<Sim::PrintedJob>{{kUsb, kProbeZpl.at(203)}}));

  // restore stops new calls from hanging; release then lets the held call answer.
  Sim::restore("GetPrinterDpi");
  Sim::release("GetPrinterDpi");
  ASSERT_TRUE(pump_until([&] { return all_records_in(); }, 10s));
  // A full record renders as three lines: identity, media and printhead geometry, then warnings.
  EXPECT_EQ(subtitle_of(printer_row("Zebra ZT411")),
            "Serial: 99J204700456 \u00b7 ZT411 \u00b7 TCP 192.168.1.50:9100 \u00b7 UID: "
            "net:192.168.1.50:9100\nLabel length: 3.00\"  \u00b7  Printhead: 4.16\" wide  "
            "(900 \u00d7 1248 dots @ 300 dpi)\nWarning: ribbon low");

  struct Case {
    const char* printer;
    const char* uid;
    unsigned position;
    unsigned dpi;
    const char* subtitle;
  };
  // Position 0 sends at the detected resolution. The last printer reports none, so it falls back
  // to 203 and shows kAutoFailed. Positions 1 and 2 override detection, e.g. 300 for the 600 dpi
  // printer. The last case leaves a manual 300 in place for the row activation below.
  const Case cases[] = {
      {"Zebra ZD421-203dpi", kUsb, 0, 600, "Auto-detected: 600 dpi"},
      {"Zebra ZT411", kNet, 0, 300, "Auto-detected: 300 dpi"},
      {"Zebra ZQ520", kBt, 0, 203, kAutoFailed},
      {"Zebra ZT411", kNet, 1, 203, "Manual: 203 dpi"},
      {"Zebra ZD421-203dpi", kUsb, 2, 300, "Manual: 300 dpi"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.printer) + " at position " + std::to_string(c.position));
    pick(printer_row(c.printer));
    choose_dpi(c.position);
    EXPECT_EQ(dpi_subtitle(), c.subtitle);
    EXPECT_EQ(send(kProbeTitle),
              std::vector<std::string>{"Sent \u201c" + std::string(kProbeTitle) + "\u201d at " +
                                       std::to_string(c.dpi) + " dpi"});
    const auto jobs = Sim::printed_jobs();
    ASSERT_FALSE(jobs.empty());
    EXPECT_EQ(jobs.back(), (Sim::PrintedJob{c.uid, kProbeZpl.at(c.dpi)}));
  }

  // Activating the demo row, once it is on screen, sends it too.
  GtkWidget* stack = find_child(GTK_WIDGET(window_), [](GtkWidget* w) {
    return g_type_is_a(G_OBJECT_TYPE(w), ADW_TYPE_VIEW_STACK);
  });
  adw_view_stack_set_visible_child(ADW_VIEW_STACK(stack), test_prints());
  GtkWidget* row = demo_row(kProbeTitle);
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(row); }));
  toasts_.clear();
  adw_action_row_activate(ADW_ACTION_ROW(row));
  ASSERT_TRUE(pump_until([&] { return !toasts_.empty(); }));
  EXPECT_EQ(toasts_, std::vector<std::string>{"Sent \u201c" + std::string(kProbeTitle) +
                                              "\u201d at 300 dpi"});
}

TEST_F(TestPrintsPageTest, WithoutPrintersSendAsksForOne) {
  struct Arrangement {
    const char* what;
    void (*arrange)();
    const char* logged; // "" when nothing is logged
  };
  // Both arrangements must end in the same single hint row; only the failed list logs a warning.
  const Arrangement arrangements[] = {
      {"empty list", [] { Sim::set_reply("ListPrinters", "a(ssss)", "[[]]"); }, ""},
      {"failed list", [] { Sim::fail("ListPrinters", kAgentError, "boom"); },
       " WARN brevalt_browser_linux_ui::test_prints: test_prints list_printers: ListPrinters\n\n"
       "Caused by:\n    com.brevalt.BrowserAgent1.Error.Io: boom"},
  };
  open_with_demos();
  // Starting from three printers, the hint row that replaces them proves the picker was rebuilt.
  ASSERT_EQ(printer_rows().size(), 3u);
  for (const auto& a : arrangements) {
    SCOPED_TRACE(a.what);
    a.arrange();
    const std::string log = logged_by([&] { refresh(); });

    const auto rows = printer_rows();
    ASSERT_EQ(titles(rows), std::vector<std::string>{"No printers connected"});
    EXPECT_EQ(subtitle_of(rows[0]),
              "Plug a Zebra USB printer in, or register a network printer via the CLI.");
    GtkWidget* image = prefix_image(rows[0]);
    ASSERT_NE(image, nullptr);
    EXPECT_STREQ(gtk_image_get_icon_name(GTK_IMAGE(image)), "printer-symbolic");
    EXPECT_EQ(gtk_image_get_pixel_size(GTK_IMAGE(image)), 20);
    // With no printer, the resolution row returns to its initial subtitle.
    EXPECT_EQ(dpi_subtitle(), "Detected from the printer");
    if (*a.logged != '\0')
      EXPECT_NE(log.find(a.logged), std::string::npos) << log;
    else
      EXPECT_EQ(log.find("WARN"), std::string::npos) << log;

    EXPECT_EQ(send("Shipping label"), std::vector<std::string>{"Pick a printer first."});
    EXPECT_TRUE(Sim::printed_jobs().empty());
    // Restored so that the next arrangement, and the final refresh, list the default printers
    // again.
    Sim::restore("ListPrinters");
  }
  // Printers again: the hint row goes.
  refresh();
  EXPECT_EQ(printer_rows().size(), 3u);
}

TEST_F(TestPrintsPageTest, TheSelectionFollowsItsPrinterAndElseFallsToTheFirst) {
  serve_probe_demos();
  // Names and details that would change if read as markup.
  const char* odd_name = "<b>Pocket</b> & <i>co</i>";
  // Each entry is four strings: the uid, the row title, then a text that appears in the subtitle
  // after the UID.
  Sim::set_reply("ListPrinters", "a(ssss)",
                 std::string(R"([[["usb:0a5f:0181:D4J192800123","Desk","USB",""],)") +
                     R"(["bt:AC:3F:A4:12:34:56",")" + odd_name + R"(","a &amp; <u>b</u>",""]]])");
  open_with_demos();
  GtkWidget* odd = printer_row(odd_name);
  ASSERT_NE(odd, nullptr);
  EXPECT_TRUE(shows_literally(odd, odd_name));
  const std::string identity = "UID: bt:AC:3F:A4:12:34:56 \u00b7 a &amp; <u>b</u>";
  // Only the identity prefix is compared; the rest of the subtitle depends on the printer's
  // record.
  EXPECT_EQ(subtitle_of(odd).substr(0, identity.size()), identity);
  pick(odd);

  // Still listed, now first: it stays selected.
  Sim::set_reply("ListPrinters", "a(ssss)",
                 std::string(R"([[["bt:AC:3F:A4:12:34:56",")") + odd_name +
                     R"(","",""],["usb:0a5f:0181:D4J192800123","Desk","USB",""]]])");
  refresh();
  EXPECT_TRUE(checked(printer_row(odd_name)));
  EXPECT_FALSE(checked(printer_row("Desk")));
  send(kProbeTitle);
  EXPECT_EQ(Sim::printed_jobs().back().uid, kBt);

  // Gone: the first printer takes over.
  Sim::set_reply("ListPrinters", "a(ssss)",
                 R"([[["net:192.168.1.50:9100","Net","",""],)"
                 R"(["usb:0a5f:0181:D4J192800123","Desk","USB",""]]])");
  refresh();
  EXPECT_TRUE(checked(printer_row("Net")));
  EXPECT_FALSE(checked(printer_row("Desk")));
  send(kProbeTitle);
  EXPECT_EQ(Sim::printed_jobs().back().uid, kNet);
  EXPECT_EQ(Sim::printed_jobs().size(), 2u);
}

TEST_F(TestPrintsPageTest, FailuresSayWhatWentWrong) {
  serve_probe_demos();
  Sim::set_http("/__demos/plain", 404, "not found");
  open_with_demos();
  // The first printer is sent at 203 dpi, so the context quotes the byte count of the 203 body.
  const std::string print_context =
      std::string("PrintZpl(") + kUsb + ", " + std::to_string(kProbeZpl.at(203).size()) + " bytes)";

  struct Case {
    const char* what;
    const char* demo;
    void (*arrange)();
    std::string toast;
    std::string logged;
  };
  // An EACCES failure gets a short toast; any other print failure shows the full context, with
  // "<offline>" left literal. The last case fails before printing because its ZPL fetch returns
  // 404.
  const Case cases[] = {
      {"permission denied", kProbeTitle,
       [] { Sim::fail("PrintZpl", kAgentError, "open /dev/usb/lp0: EACCES (13)"); },
       "Send failed: permission denied. Click Refresh on the Printers tab.",
       "print_zpl(" + std::string(kUsb) + ", probe): " + print_context + ": " + kAgentError +
           ": open /dev/usb/lp0: EACCES (13)"},
      {"other print failure", kProbeTitle,
       [] { Sim::fail("PrintZpl", kAgentError, "access denied; printer <offline>"); },
       "Send failed: " + print_context + ": " + kAgentError + ": access denied; printer <offline>",
       "print_zpl(" + std::string(kUsb) + ", probe): " + print_context + ": " + kAgentError +
           ": access denied; printer <offline>"},
      {"ZPL not served", "", [] {},
       "Could not load demo: GET http://127.0.0.1:9100/__demos/plain?dpi=203",
       "demos::fetch_zpl(plain, 203): GET http://127.0.0.1:9100/__demos/plain?dpi=203\n\n"
       "Caused by:\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    std::vector<std::string> shown;
    const std::string log = logged_by([&] { shown = send(c.demo); });
    EXPECT_EQ(shown, std::vector<std::string>{c.toast});
    EXPECT_NE(log.find(" WARN brevalt_browser_linux_ui::test_prints: " + c.logged),
              std::string::npos)
        << log;
  }
  // Every send failed, so nothing was printed.
  EXPECT_TRUE(Sim::printed_jobs().empty());
}

TEST_F(TestPrintsPageTest, LateRecordsOfAnEarlierRefreshAreDropped) {
  // A page of its own, so that only its queries reach the agent.
  auto* standalone =
      VEXL_TEST_PRINTS_PAGE(g_object_ref_sink(g_object_new(VEXL_TYPE_TEST_PRINTS_PAGE, nullptr)));
  auto part = [&](const char* id) {
    return GTK_WIDGET(
        gtk_widget_get_template_child(GTK_WIDGET(standalone), VEXL_TYPE_TEST_PRINTS_PAGE, id));
  };
  // Wired directly to the fixture's agent, so no window's page sends queries alongside it.
  vexl_page_wire(VEXL_PAGE(standalone), agent_);

  // The first refresh waits for the first printer's status...
  Sim::hang("GetPrinterStatus");
  vexl_page_refresh(VEXL_PAGE(standalone));
  // The first refresh is now stuck on the first printer's status.
  ASSERT_TRUE(pump_until([] { return Sim::calls("GetPrinterStatus").size() == 1; }));

  // ...while a second refresh sees a new resolution and completes.
  Sim::set_printer(kUsb, R"({"dpi": 600})");
  // Only new calls answer again; the first refresh's call stays held.
  Sim::restore("GetPrinterStatus");
  // Held as a reference so that a new row cannot reuse the old row's address.
  const auto first_rows = share_ref(rows_in(part("printers_group")).at(0));
  vexl_page_refresh(VEXL_PAGE(standalone));
  std::vector<GtkWidget*> rows;
  ASSERT_TRUE(pump_until([&] {
    rows = rows_in(part("printers_group"));
    return rows.size() == 3 && rows[0] != first_rows.get() &&
           std::none_of(rows.begin(), rows.end(),
                        [](GtkWidget* row) { return gtk_widget_get_visible(spinner(row)); });
  }));
  GtkWidget* usb_row = titled(rows, "Zebra ZD421-203dpi");
  const std::string fresh = subtitle_of(usb_row);
  EXPECT_NE(fresh.find("@ 600 dpi"), std::string::npos) << fresh;
  EXPECT_EQ(subtitle_of(part("dpi_row")), "Auto-detected: 600 dpi");

  // The first refresh's record (at 203 dpi) now comes too late: it lands
  // nowhere, and no further printer is asked about for it.
  const std::size_t asked = Sim::calls().size();
  // Exactly one call was held: the first refresh's.
  ASSERT_EQ(Sim::release("GetPrinterStatus"), 1u);
  // The stale answer must not lead the page to query the remaining printers.
  EXPECT_FALSE(pump_until([&] { return Sim::calls().size() > asked; }, 500ms));

  EXPECT_EQ(subtitle_of(usb_row), fresh);
  EXPECT_EQ(subtitle_of(part("dpi_row")), "Auto-detected: 600 dpi");
  g_object_unref(standalone);
}

// A printer that takes its time to print, as a real one does.
TEST_F(TestPrintsPageTest, SendWaitsForThePrintWithoutSendingTwice) {
  serve_probe_demos();
  open_with_demos();
  // Every print now takes 1500 ms to answer.
  Sim::delay("PrintZpl", 1500);
  toasts_.clear();
  GtkWidget* button = send_button(demo_row(kProbeTitle));
  g_signal_emit_by_name(button, "clicked");
  // The button is disabled as soon as the click handler returns, before any reply.
  EXPECT_FALSE(gtk_widget_get_sensitive(button));
  GtkWidget* spinner = find_child(button, [](GtkWidget* w) { return GTK_IS_SPINNER(w); });
  ASSERT_NE(spinner, nullptr);
  EXPECT_TRUE(gtk_spinner_get_spinning(GTK_SPINNER(spinner)));

  // Clicking again, or activating the row, while the printer works sends nothing more.
  ASSERT_TRUE(pump_until([] { return !Sim::calls("PrintZpl").empty(); }));
  g_signal_emit_by_name(button, "clicked");
  adw_action_row_activate(ADW_ACTION_ROW(demo_row(kProbeTitle)));
  EXPECT_TRUE(toasts_.empty());
  EXPECT_FALSE(gtk_widget_get_sensitive(button));

  ASSERT_TRUE(pump_until([&] { return !toasts_.empty(); }));
  EXPECT_EQ(toasts_, std::vector<std::string>{"Sent \u201c" + std::string(kProbeTitle) +
                                              "\u201d at 203 dpi"});
  EXPECT_TRUE(gtk_widget_get_sensitive(button));
  // The spinner is gone and the button's label is back.
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(button)), "Send");
  // Neither the extra click nor the row activation led to a second print.
  EXPECT_FALSE(pump_until([] { return Sim::calls("PrintZpl").size() > 1; }, 300ms));
  EXPECT_EQ(Sim::printed_jobs(), (std::vector<Sim::PrintedJob>{{kUsb, kProbeZpl.at(203)}}));
}

TEST_F(TestPrintsPageTest, ClosingTheWindowWhileItsCallsWaitIsHarmless) {
  serve_probe_demos();
  Sim::hang("GetPrinterStatus");
  // Both calls hang, so the page still has replies pending when its window closes.
  Sim::hang("PrintZpl");
  open_with_demos();
  ASSERT_TRUE(pump_until([] { return !Sim::calls("GetPrinterStatus").empty(); }));
  g_signal_emit_by_name(send_button(demo_row(kProbeTitle)), "clicked");
  ASSERT_TRUE(pump_until([] { return !Sim::calls("PrintZpl").empty(); }));

  GtkWidget* watched = test_prints();
  // The weak pointer is set to null when the page is finalized, which shows the pending calls did
  // not keep it alive.
  g_object_add_weak_pointer(G_OBJECT(watched), reinterpret_cast<gpointer*>(&watched));
  gtk_window_destroy(GTK_WINDOW(window_));
  // Cleared so that nothing in the fixture touches the destroyed window.
  window_ = nullptr;
  pump_pending();
  ASSERT_EQ(watched, nullptr) << "the page outlived its window";

  // The answers find no page, and the record queries do not go on.
  Sim::clear_calls();
  Sim::restore("*");
  // Any number of status calls may be held, but exactly one print call.
  EXPECT_GE(Sim::release("GetPrinterStatus"), 1u);
  EXPECT_EQ(Sim::release("PrintZpl"), 1u);
  // Answers that arrive after the page is gone must not start further queries.
  EXPECT_FALSE(pump_until([] { return !Sim::calls().empty(); }, 600ms));
}

} // namespace
} // namespace vexl::test
