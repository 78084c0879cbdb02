// SPDX-License-Identifier: GPL-3.0-or-later
// The Printers page against the simulated agent.
#include "harness.hpp"

#include "printer_list/printer_list.hpp"
#include "page/reveal.hpp"
#include "page/turns.hpp"
#include "printers/logic.hpp"
#include "printers/page.hpp"

#include <adwaita.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vexl::test {
namespace {

constexpr const char* kUsb = "usb:0a5f:0181:D4J192800123";
constexpr const char* kNet = "net:192.168.1.50:9100";
constexpr const char* kAgentError = "com.brevalt.BrowserAgent1.Error.Internal";

// The widgets of one printer row, found through its spinner (one per row).
struct RowWidgets {
  GtkWidget* container;
  GtkWidget* icon_column;
  GtkWidget* transport;
  GtkLabel* title;
  GtkLabel* subtitle;
  GtkWidget* spinner;
  std::vector<GtkWidget*> buttons;
};

// A waiting button's own spinner is not a row's.
void collect_spinners(GtkWidget* widget, std::vector<GtkWidget*>& out) {
  for (GtkWidget* child : children(widget)) {
    if (GTK_IS_SPINNER(child))
      out.push_back(child);
    else if (!GTK_IS_BUTTON(child))
      collect_spinners(child, out);
  }
}

RowWidgets row_of(GtkWidget* spinner) {
  GtkWidget* header = gtk_widget_get_parent(spinner);
  GtkWidget* container = gtk_widget_get_parent(header);
  const auto parts = children(header);
  const auto texts = children(parts.at(2));
  return {container,
          parts.at(0),
          parts.at(1),
          GTK_LABEL(texts.at(0)),
          GTK_LABEL(texts.at(1)),
          spinner,
          children(gtk_widget_get_last_child(container))};
}

std::vector<RowWidgets> rows_under(GtkWidget* group) {
  std::vector<GtkWidget*> spinners;
  collect_spinners(group, spinners);
  std::vector<RowWidgets> rows;
  for (GtkWidget* spinner : spinners)
    rows.push_back(row_of(spinner));
  return rows;
}

// Whether a label shows `text` as it stands, with no markup involved.
bool shows_literally(GtkLabel* label, const std::string& text) {
  return !gtk_label_get_use_markup(label) && text == gtk_label_get_text(label) &&
         text == gtk_label_get_label(label);
}

// The icon names in a row's icon column, top to bottom.
std::vector<std::string> icons_of(const RowWidgets& row) {
  std::vector<std::string> out;
  for (GtkWidget* icon : children(row.icon_column))
    out.push_back(text_of(gtk_image_get_icon_name(GTK_IMAGE(icon))));
  return out;
}

// Records each change of a widget's sensitivity.
class SensitivityLog {
public:
  explicit SensitivityLog(GtkWidget* widget) : widget_(widget) {
    handler_ = g_signal_connect(
        widget, "notify::sensitive", G_CALLBACK(+[](GtkWidget* w, GParamSpec*, gpointer data) {
          static_cast<std::vector<bool>*>(data)->push_back(gtk_widget_get_sensitive(w));
        }),
        &changes_);
  }
  ~SensitivityLog() { g_signal_handler_disconnect(widget_, handler_); }
  const std::vector<bool>& changes() const { return changes_; }

private:
  GtkWidget* widget_;
  gulong handler_;
  std::vector<bool> changes_;
};

template <class F> std::string logged_by(F&& action) {
  ::testing::internal::CaptureStdout();
  action();
  return ::testing::internal::GetCapturedStdout();
}

class PrintersPageTest : public WindowFixture {
protected:
  GtkWidget* printers() { return page("printers"); }
  static GtkWidget* child_of(GtkWidget* page, const char* id) {
    return GTK_WIDGET(gtk_widget_get_template_child(page, VEXL_TYPE_PRINTERS_PAGE, id));
  }
  GtkWidget* child(const char* id) { return child_of(printers(), id); }
  std::vector<RowWidgets> rows() { return rows_under(child("printers_group")); }

  static bool settled(const std::vector<RowWidgets>& rows) {
    for (const RowWidgets& row : rows)
      if (gtk_widget_get_visible(row.spinner))
        return false;
    return !rows.empty();
  }
  // Opens the window and waits until every row shows its dimensions.
  void open_settled() {
    open_window();
    ASSERT_TRUE(pump_until([this] { return settled(rows()); }));
  }

  bool list_shown() {
    return gtk_widget_get_visible(child("printers_group")) &&
           !gtk_widget_get_visible(child("empty_group"));
  }
  bool empty_shown() {
    return gtk_widget_get_visible(child("empty_group")) &&
           !gtk_widget_get_visible(child("printers_group"));
  }

  static GtkWidget* calibrate_button(const RowWidgets& row) { return row.buttons.at(3); }
  // Refreshes the page and waits until the printers have been listed: the
  // Refresh button waits as long.
  void refresh() {
    vexl_page_refresh(VEXL_PAGE(printers()));
    EXPECT_FALSE(gtk_widget_get_sensitive(child("refresh_status_button")));
    EXPECT_TRUE(
        pump_until([this] { return gtk_widget_get_sensitive(child("refresh_status_button")); }));
  }
  // Clicks a Calibrate button and waits for the toast that ends it.
  void calibrate(GtkWidget* button) {
    toasts_.clear();
    g_signal_emit_by_name(button, "clicked");
    EXPECT_TRUE(pump_until([this] { return !toasts_.empty(); }, 10s));
  }
};

// The spinner a waiting button shows inside itself, if any.
GtkWidget* button_spinner(GtkWidget* button) {
  return find_child(button, [](GtkWidget* w) { return GTK_IS_SPINNER(w); });
}

TEST_F(PrintersPageTest, RowsShowIdentityThenDimensionsStatusAndTheirButtons) {
  // Agent texts that would be markup, were they taken as such.
  Sim::set_printer("usb:R&D", R"({"name": "R&D <Dock>", "detail": "<i>bay</i> & co"})");
  open_settled();
  EXPECT_TRUE(list_shown());

  struct Expected {
    const char* title;
    const char* subtitle;
    const char* transport;
    const char* kind_label;
    std::vector<std::string> icons;
    const char* remove_tooltip;
    bool destructive;
  };
  const char* const kFixedOnly =
      "USB and Bluetooth printers can't be removed from here — unplug or unpair to disconnect.";
  const Expected expected[] = {
      {"Zebra ZD421-203dpi",
       "Serial: D4J192800123 · ZD421 · USB · /dev/usb/lp0 · UID: usb:0a5f:0181:D4J192800123\n"
       "Label length: 6.00\"  ·  Printhead: 4.10\" wide  (1218 × 832 dots @ 203 dpi)",
       "drive-removable-media-symbolic",
       "USB printer",
       {"printer-symbolic"},
       kFixedOnly,
       false},
      {"Zebra ZT411",
       "Serial: 99J204700456 · ZT411 · TCP 192.168.1.50:9100 · UID: net:192.168.1.50:9100\n"
       "Label length: 3.00\"  ·  Printhead: 4.16\" wide  (900 × 1248 dots @ 300 dpi)\n"
       "Warning: ribbon low",
       "network-wired-symbolic",
       "Network printer",
       {"printer-symbolic", "dialog-warning-symbolic"},
       "Remove this network printer",
       true},
      {"Zebra ZQ520",
       "UID: bt:AC:3F:A4:12:34:56 · ZQ520 · Bluetooth SPP · paired\n"
       "Printhead: 2.84\" wide  (576 dots @ 203 dpi)  · length not calibrated\n"
       "Error: media out",
       "bluetooth-symbolic",
       "Bluetooth printer",
       {"printer-symbolic", "dialog-error-symbolic"},
       kFixedOnly,
       false},
      {"R&D <Dock>",
       "UID: usb:R&D · <i>bay</i> & co\n"
       "Printhead: 4.10\" wide  (832 dots @ 203 dpi)  · length not calibrated",
       "drive-removable-media-symbolic",
       "USB printer",
       {"printer-symbolic"},
       kFixedOnly,
       false},
  };
  const auto shown = rows();
  ASSERT_EQ(shown.size(), std::size(expected));
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const RowWidgets& row = shown[i];
    const Expected& want = expected[i];
    SCOPED_TRACE(want.title);
    EXPECT_TRUE(shows_literally(row.title, want.title)) << gtk_label_get_label(row.title);
    EXPECT_TRUE(shows_literally(row.subtitle, want.subtitle)) << gtk_label_get_label(row.subtitle);
    EXPECT_FALSE(gtk_spinner_get_spinning(GTK_SPINNER(row.spinner)));
    EXPECT_EQ(icons_of(row), want.icons);
    EXPECT_STREQ(gtk_image_get_icon_name(GTK_IMAGE(row.transport)), want.transport);
    EXPECT_EQ(text_of(gtk_widget_get_tooltip_text(row.transport)), want.kind_label);

    ASSERT_EQ(row.buttons.size(), 5u);
    std::vector<std::string> labels;
    std::vector<bool> sensitive;
    for (GtkWidget* button : row.buttons) {
      labels.push_back(text_of(gtk_button_get_label(GTK_BUTTON(button))));
      sensitive.push_back(gtk_widget_get_sensitive(button));
    }
    EXPECT_EQ(labels,
              (std::vector<std::string>{"Diagnostics", "Quality…", "Offset…", "Calibrate", ""}));
    // Only a network printer can be removed from here.
    EXPECT_EQ(sensitive, (std::vector<bool>{true, true, true, true, want.destructive}));
    GtkWidget* remove = row.buttons.back();
    EXPECT_STREQ(gtk_button_get_icon_name(GTK_BUTTON(remove)), "window-close-symbolic");
    EXPECT_EQ(text_of(gtk_widget_get_tooltip_text(remove)), want.remove_tooltip);
    EXPECT_EQ(gtk_widget_has_css_class(remove, "destructive-action"), want.destructive);
  }
  for (const char* id :
       {"detect_button", "fix_permissions_button", "add_network_button", "pair_bluetooth_button"})
    EXPECT_TRUE(gtk_widget_get_sensitive(child(id))) << id;

  // The Refresh button waits for the list, then every new row spins again.
  Sim::delay("GetPrinterDpi", 300);
  SensitivityLog refresh_button(child("refresh_status_button"));
  g_signal_emit_by_name(child("refresh_status_button"), "clicked");
  EXPECT_EQ(refresh_button.changes(), std::vector<bool>{false});
  ASSERT_TRUE(pump_until([&] { return refresh_button.changes().size() == 2; }));
  EXPECT_EQ(refresh_button.changes(), (std::vector<bool>{false, true}));
  const auto rebuilt = rows();
  ASSERT_EQ(rebuilt.size(), std::size(expected));
  EXPECT_NE(rebuilt[0].container, shown[0].container);
  for (const RowWidgets& row : rebuilt) {
    EXPECT_TRUE(gtk_spinner_get_spinning(GTK_SPINNER(row.spinner)));
    EXPECT_EQ(icons_of(row), std::vector<std::string>{"printer-symbolic"});
  }
  ASSERT_TRUE(pump_until([this] { return settled(rows()); }));
  EXPECT_EQ(icons_of(rows()[1]), expected[1].icons);
}

// A detail of 20,000 characters without a space and a megabyte status error
// took the window a minute to lay out: the row shows them shortened, at once,
// and its tooltip holds more.
TEST_F(PrintersPageTest, HugeTextsAreShortenedOnTheRowAndKeptInItsTooltip) {
  const std::string detail = "start" + std::string(20'000, 'd') + "end";
  const std::string error = "jam" + std::string(1 << 20, 'e') + "tray";
  Sim::set_printer("usb:huge", R"({"name": "Huge", "detail": ")" + detail +
                                   R"(", "ready": false, "errors": [")" + error + R"("]})");
  const auto started = std::chrono::steady_clock::now();
  open_settled();
  const auto all = rows();
  const auto huge = std::ranges::find_if(all, [](const RowWidgets& row) {
    return std::string_view(gtk_label_get_text(row.title)) == "Huge";
  });
  ASSERT_NE(huge, all.end());
  // Wrapping the subtitle into a narrow row is where a huge word stalled.
  int minimum = 0, natural = 0;
  gtk_widget_measure(GTK_WIDGET(huge->subtitle), GTK_ORIENTATION_VERTICAL, 300, &minimum, &natural,
                     nullptr, nullptr);
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_LT(took, 1s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                      << " ms";
  EXPECT_GT(natural, 0);

  const std::string subtitle = gtk_label_get_text(huge->subtitle);
  EXPECT_LT(subtitle.size(), 2'000u);
  EXPECT_NE(subtitle.find("UID: usb:huge · start"), std::string::npos) << subtitle.substr(0, 80);
  EXPECT_NE(subtitle.find("dend\n"), std::string::npos);
  EXPECT_TRUE(subtitle.starts_with("UID: usb:huge")) << subtitle.substr(0, 80);
  EXPECT_NE(subtitle.find("\nError: jam"), std::string::npos);
  EXPECT_TRUE(subtitle.ends_with("etray")) << subtitle.substr(subtitle.size() - 20);

  const std::string tooltip =
      text_of(gtk_widget_get_tooltip_text(gtk_widget_get_parent(GTK_WIDGET(huge->subtitle))));
  EXPECT_TRUE(tooltip.starts_with("Huge\nUID: usb:huge · start")) << tooltip.substr(0, 80);
  EXPECT_GT(tooltip.size(), subtitle.size() * 2);
  EXPECT_LE(g_utf8_strlen(tooltip.c_str(), -1), 4'000);
}

TEST_F(PrintersPageTest, AnEmptyOrFailedListShowsTheEmptyState) {
  open_settled();
  ASSERT_EQ(rows().size(), 3u);

  // A failed list hides the old rows but keeps them.
  Sim::fail("ListPrinters", kAgentError, "gone");
  const std::string log = logged_by([&] { refresh(); });
  EXPECT_TRUE(empty_shown());
  EXPECT_EQ(rows().size(), 3u);
  EXPECT_NE(log.find(" WARN brevalt_browser_linux_ui::printers: list_printers: ListPrinters\n\n"
                     "Caused by:\n    " +
                     std::string(kAgentError) + ": gone\n"),
            std::string::npos)
      << log;

  // An empty list removes them, and nothing spins.
  Sim::set_reply("ListPrinters", "a(ssss)", "[[]]");
  refresh();
  EXPECT_TRUE(empty_shown());
  EXPECT_TRUE(rows().empty());

  Sim::restore("ListPrinters");
  refresh();
  EXPECT_TRUE(list_shown());
  EXPECT_EQ(rows().size(), 3u);
}

// A page switched to lays out every new row it holds in that frame: rows
// built while the page was out of sight show a few per frame once it is on
// screen, in their order; rows built while it is on screen likewise.
TEST_F(PrintersPageTest, RowsBuiltOutOfSightShowAFewPerFrameOnceThePageIs) {
  open_settled();
  GtkWidget* stack = find_child(GTK_WIDGET(window_), [](GtkWidget* w) {
    return g_type_is_a(G_OBJECT_TYPE(w), ADW_TYPE_VIEW_STACK);
  });
  adw_view_stack_set_visible_child(ADW_VIEW_STACK(stack), page("status"));
  std::string listing = "[[";
  for (int i = 0; i < 40; ++i)
    listing += fmt::format(R"({}["net:10.2.0.{}:9100", "P{}", "d", "s"])", i == 0 ? "" : ",", i, i);
  Sim::set_reply("ListPrinters", "a(ssss)", listing + "]]");
  refresh();
  ASSERT_TRUE(pump_until([this] { return rows().size() == 40; }, 20s));
  const auto shown = [this] {
    std::size_t count = 0;
    for (const RowWidgets& row : rows())
      count += gtk_widget_get_visible(row.container) ? 1 : 0;
    return count;
  };
  EXPECT_EQ(shown(), 0u) << "out of sight, nothing to lay out";

  // At every frame: how many rows show, and whether they are the first ones.
  std::vector<std::size_t> per_frame;
  bool in_order = true;
  std::function<void()> record = [&] {
    bool hidden_before = false;
    std::size_t count = 0;
    for (const RowWidgets& row : rows()) {
      const bool visible = gtk_widget_get_visible(row.container);
      in_order = in_order && !(visible && hidden_before);
      hidden_before = hidden_before || !visible;
      count += visible ? 1 : 0;
    }
    per_frame.push_back(count);
  };
  GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window_));
  const gulong handler = g_signal_connect_swapped(
      clock, "after-paint", G_CALLBACK(+[](std::function<void()>* f) { (*f)(); }), &record);
  adw_view_stack_set_visible_child(ADW_VIEW_STACK(stack), printers());
  ASSERT_TRUE(pump_until([&] { return shown() == 40; }, 10s));
  g_signal_handler_disconnect(clock, handler);
  EXPECT_TRUE(in_order);
  ASSERT_GE(per_frame.size(), 40 / vexl::page::kRowsShownPerFrame);
  std::size_t before = 0;
  for (std::size_t count : per_frame) {
    EXPECT_LE(static_cast<long>(count) - static_cast<long>(before),
              static_cast<long>(vexl::page::kRowsShownPerFrame));
    before = count;
  }

  // On screen, a new listing's rows show a few per frame too.
  per_frame.clear();
  const gulong again = g_signal_connect_swapped(
      clock, "after-paint", G_CALLBACK(+[](std::function<void()>* f) { (*f)(); }), &record);
  refresh();
  ASSERT_TRUE(pump_until([&] { return shown() == 40; }, 10s));
  g_signal_handler_disconnect(clock, again);
  EXPECT_TRUE(in_order);
  before = 40; // the old rows stay until the new listing comes
  for (std::size_t count : per_frame) {
    EXPECT_LE(static_cast<long>(count) - static_cast<long>(before),
              static_cast<long>(vexl::page::kRowsShownPerFrame));
    before = count;
  }
}

// A listing of hundreds of printers built in one go held the window for
// seconds: its rows come a few per turn of the main loop, the line saying
// how many are left out after the last of them. A newer listing meanwhile
// replaces the older one's rows, and a page closed meanwhile builds no more.
TEST_F(PrintersPageTest, ALongListingIsBuiltAFewRowsAtATime) {
  open_settled();
  const auto long_listing = [](int count) {
    std::string printers = "[[";
    for (int i = 0; i < count; ++i)
      printers += fmt::format(R"({}["net:10.1.{}.{}:9100", "P{}", "d", "s"])", i == 0 ? "" : ",",
                              i / 250, i % 250, i);
    return printers + "]]";
  };
  const auto left_out_line = [this] {
    return find_by_type_and_text(child("printers_group"), GTK_TYPE_LABEL,
                                 "50 more printers are not shown");
  };
  Sim::set_reply("ListPrinters", "a(ssss)", long_listing(kMaxListedPrinters + 50));
  vexl_page_refresh(VEXL_PAGE(printers()));
  ASSERT_TRUE(pump_until([this] { return rows().size() != 3; }));
  EXPECT_EQ(rows().size(), vexl::page::kRowsPerTurn) << "the first rows only";
  EXPECT_EQ(left_out_line(), nullptr);
  ASSERT_TRUE(pump_until([&] { return left_out_line() != nullptr; }, 20s));
  EXPECT_EQ(rows().size(), kMaxListedPrinters);
  EXPECT_EQ(gtk_widget_get_prev_sibling(left_out_line()), rows().back().container)
      << "right after the last row";

  Sim::restore("ListPrinters");
  refresh();
  ASSERT_TRUE(pump_until([this] { return settled(rows()); }));
  EXPECT_EQ(rows().size(), 3u);
  EXPECT_EQ(left_out_line(), nullptr);

  Sim::set_reply("ListPrinters", "a(ssss)", long_listing(kMaxListedPrinters + 50));
  vexl_page_refresh(VEXL_PAGE(printers()));
  ASSERT_TRUE(pump_until([this] { return rows().size() != 3; }));
  ASSERT_LT(rows().size(), kMaxListedPrinters);
  Sim::set_reply("ListPrinters", "a(ssss)", long_listing(2));
  refresh();
  ASSERT_TRUE(pump_until([this] { return rows().size() == 2; }));
  EXPECT_FALSE(pump_until([this] { return rows().size() != 2; }, 500ms))
      << "the older listing went on building";

  Sim::set_reply("ListPrinters", "a(ssss)", long_listing(kMaxListedPrinters));
  vexl_page_refresh(VEXL_PAGE(printers()));
  ASSERT_TRUE(pump_until([this] { return rows().size() != 2; }));
  GtkWidget* watched = printers();
  g_object_add_weak_pointer(G_OBJECT(watched), reinterpret_cast<gpointer*>(&watched));
  gtk_window_destroy(GTK_WINDOW(window_));
  window_ = nullptr;
  pump_pending();
  EXPECT_EQ(watched, nullptr) << "the page outlived its window";
  pump_until([] { return false; }, 300ms); // a build left behind would run on a freed page now
}

// Outside the window: no other page calls the agent meanwhile.
TEST_F(PrintersPageTest, ANewerRefreshStopsTheRecordQueriesOfAnOlderOne) {
  GtkWidget* lone = GTK_WIDGET(g_object_ref_sink(g_object_new(VEXL_TYPE_PRINTERS_PAGE, nullptr)));
  vexl_page_wire(VEXL_PAGE(lone), agent_);
  GtkWidget* group = child_of(lone, "printers_group");

  // The first refresh waits for the first printer's dimensions when the
  // second one comes.
  Sim::delay("GetPrinterDimensions", 400);
  vexl_page_refresh(VEXL_PAGE(lone));
  ASSERT_TRUE(pump_until([] { return Sim::calls("GetPrinterDimensions").size() == 1; }));
  vexl_page_refresh(VEXL_PAGE(lone));
  ASSERT_TRUE(pump_until([&] { return settled(rows_under(group)); }, 10s));
  // Long enough for the first refresh's queries to have gone on, had they.
  EXPECT_FALSE(pump_until([] { return Sim::calls("GetPrinterStatus").size() > 3; }, 600ms));

  EXPECT_EQ(Sim::calls("ListPrinters").size(), 2u);
  EXPECT_EQ(Sim::calls("GetPrinterDpi").size(), 4u);
  EXPECT_EQ(Sim::calls("GetPrinterDimensions").size(), 4u);
  EXPECT_EQ(Sim::calls("GetPrinterStatus").size(), 3u);
  EXPECT_EQ(rows_under(group).size(), 3u);
  g_object_unref(lone);
}

// A record shows in its row as it comes, while the rows below still wait,
// and no printer is listed again for it.
TEST_F(PrintersPageTest, ARecordUpdatesItsRowWithoutListingAgain) {
  open_settled();
  const auto before = rows();
  const auto old_row = share_ref(before[0].container); // no new row takes its address
  Sim::delay("GetPrinterStatus", 400);
  Sim::clear_calls();
  g_signal_emit_by_name(child("refresh_status_button"), "clicked");
  ASSERT_TRUE(pump_until([&] {
    const auto shown = rows();
    return shown.size() == 3 && shown[0].container != before[0].container &&
           !gtk_widget_get_visible(shown[0].spinner);
  }));
  const auto shown = rows();
  EXPECT_TRUE(gtk_widget_get_visible(shown[1].spinner));
  EXPECT_TRUE(gtk_spinner_get_spinning(GTK_SPINNER(shown[2].spinner)));
  EXPECT_NE(std::string(gtk_label_get_text(shown[0].subtitle)).find("@ 203 dpi"),
            std::string::npos);
  EXPECT_EQ(Sim::calls("ListPrinters").size(), 1u);

  ASSERT_TRUE(pump_until([this] { return settled(rows()); }));
  EXPECT_EQ(rows()[1].container, shown[1].container) << "the row was updated, not rebuilt";
  EXPECT_EQ(icons_of(rows()[1]),
            (std::vector<std::string>{"printer-symbolic", "dialog-warning-symbolic"}));
  EXPECT_EQ(Sim::calls("ListPrinters").size(), 1u);
}

TEST_F(PrintersPageTest, CalibrationFailuresToastAndLog) {
  open_settled();
  struct Case {
    const char* error_name;
    const char* message;
    std::string toast;
  };
  const Case cases[] = {
      {"com.brevalt.BrowserAgent1.Error.Io", "open /dev/usb/lp0: EACCES",
       "Calibrate failed: permission denied on /dev/usb/lp*. Click Refresh above to fix."},
      {kAgentError, "busy",
       "Calibrate failed: Calibrate(" + std::string(kUsb) + "): " + kAgentError + ": busy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Sim::fail("Calibrate", c.error_name, c.message);
    Sim::clear_calls();
    toasts_.clear();
    GtkWidget* button = calibrate_button(rows()[0]);
    SensitivityLog sensitivity(button);
    const std::string log = logged_by([&] { calibrate(button); });

    EXPECT_EQ(toasts_, std::vector<std::string>{c.toast});
    EXPECT_NE(log.find(" WARN brevalt_browser_linux_ui::printers: calibrate(" + std::string(kUsb) +
                       "): Calibrate(" + kUsb + "): " + c.error_name + ": " + c.message + "\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(sensitivity.changes(), (std::vector<bool>{false, true}));
    const auto calls = Sim::calls("Calibrate");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, std::vector<std::string>{kUsb});
  }
}

TEST_F(PrintersPageTest, ACalibrationRefreshesEveryPageEightSecondsLater) {
  open_settled();
  GtkWidget* old_row = rows()[1].container;
  g_object_add_weak_pointer(G_OBJECT(old_row), reinterpret_cast<gpointer*>(&old_row));
  Sim::clear_calls();
  const gint64 start = g_get_monotonic_time();
  calibrate(calibrate_button(rows()[1]));
  EXPECT_EQ(toasts_,
            std::vector<std::string>{"Calibrating Zebra ZT411. Refreshing dims in a few seconds…"});

  // The refresh replaces the rows; the other pages are refreshed with it.
  ASSERT_TRUE(pump_until([&] { return old_row == nullptr; }, 12s));
  EXPECT_GE(g_get_monotonic_time() - start, 8'000'000);
  EXPECT_FALSE(Sim::calls("ListOrigins").empty());
}

TEST_F(PrintersPageTest, TheCalibrationTimerDoesNotKeepThePageAlive) {
  open_settled();
  calibrate(calibrate_button(rows()[0]));
  ASSERT_EQ(toasts_.size(), 1u);

  GtkWidget* watched = printers();
  g_object_add_weak_pointer(G_OBJECT(watched), reinterpret_cast<gpointer*>(&watched));
  gtk_window_destroy(GTK_WINDOW(window_));
  window_ = nullptr;
  pump_pending();
  EXPECT_EQ(watched, nullptr) << "the page outlived its window";
}

// A printer that answers after six seconds, as a real one calibrating does.
TEST_F(PrintersPageTest, CalibrateWaitsForTheAgentWithoutAskingTwice) {
  open_settled();
  Sim::delay("Calibrate", 6000);
  Sim::clear_calls();
  GtkWidget* button = calibrate_button(rows()[0]);
  g_signal_emit_by_name(button, "clicked");
  EXPECT_FALSE(gtk_widget_get_sensitive(button));
  ASSERT_NE(button_spinner(button), nullptr);
  EXPECT_TRUE(gtk_spinner_get_spinning(GTK_SPINNER(button_spinner(button))));

  // A second click, and the same printer's button in rows a refresh built
  // meanwhile, start nothing: the row waits for the first answer.
  g_signal_emit_by_name(button, "clicked");
  refresh();
  GtkWidget* rebuilt = calibrate_button(rows()[0]);
  ASSERT_NE(rebuilt, button);
  EXPECT_FALSE(gtk_widget_get_sensitive(rebuilt));
  EXPECT_NE(button_spinner(rebuilt), nullptr);
  g_signal_emit_by_name(rebuilt, "clicked");
  EXPECT_TRUE(gtk_widget_get_sensitive(calibrate_button(rows()[1])));
  EXPECT_TRUE(toasts_.empty());

  ASSERT_TRUE(pump_until([this] { return !toasts_.empty(); }, 10s));
  EXPECT_EQ(toasts_, std::vector<std::string>{
                         "Calibrating Zebra ZD421-203dpi. Refreshing dims in a few seconds…"});
  EXPECT_EQ(Sim::calls("Calibrate").size(), 1u);
  rebuilt = calibrate_button(rows()[0]);
  EXPECT_TRUE(gtk_widget_get_sensitive(rebuilt));
  EXPECT_EQ(button_spinner(rebuilt), nullptr);
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(rebuilt)), "Calibrate");
}

TEST_F(PrintersPageTest, ClosingTheWindowWhileRecordsAreAskedForStopsThem) {
  Sim::hang("GetPrinterDpi");
  Sim::delay("Calibrate", 300);
  open_window();
  ASSERT_TRUE(pump_until([] { return !Sim::calls("GetPrinterDpi").empty(); }));
  g_signal_emit_by_name(calibrate_button(rows()[0]), "clicked");

  GtkWidget* watched = printers();
  g_object_add_weak_pointer(G_OBJECT(watched), reinterpret_cast<gpointer*>(&watched));
  gtk_window_destroy(GTK_WINDOW(window_));
  window_ = nullptr;
  pump_pending();
  ASSERT_EQ(watched, nullptr) << "the page outlived its window";

  // The first printer's answer and the calibration's find nobody, and the
  // queries do not go on.
  Sim::clear_calls();
  Sim::release("GetPrinterDpi");
  EXPECT_FALSE(pump_until([] { return !Sim::calls().empty(); }, 600ms));
}

} // namespace
} // namespace vexl::test
