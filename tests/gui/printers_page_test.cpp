// SPDX-License-Identifier: GPL-3.0-or-later
// The Printers page against the simulated agent.
#include "harness.hpp"

#include "printers/page.hpp"

#include <adwaita.h>

#include <string>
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

void collect_spinners(GtkWidget* widget, std::vector<GtkWidget*>& out) {
  for (GtkWidget* child : children(widget)) {
    if (GTK_IS_SPINNER(child))
      out.push_back(child);
    else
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
  void refresh() { vexl_page_refresh(VEXL_PAGE(printers())); }
};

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
  SensitivityLog refresh_button(child("refresh_status_button"));
  g_signal_emit_by_name(child("refresh_status_button"), "clicked");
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

// Outside the window: no other page calls the agent meanwhile.
TEST_F(PrintersPageTest, ANewerRefreshDropsTheResultsOfAnOlderOne) {
  GtkWidget* lone = GTK_WIDGET(g_object_ref_sink(g_object_new(VEXL_TYPE_PRINTERS_PAGE, nullptr)));
  vexl_page_wire(VEXL_PAGE(lone), agent_);
  GtkWidget* group = child_of(lone, "printers_group");
  const auto subtitles = [group] {
    std::vector<std::string> out;
    for (const RowWidgets& row : rows_under(group))
      out.push_back(gtk_label_get_text(row.subtitle) + std::string("|") +
                    std::to_string(icons_of(row).size()));
    return out;
  };

  // The first refresh's worker waits in its first call.
  Sim::hang("GetPrinterDpi");
  vexl_page_refresh(VEXL_PAGE(lone));
  ASSERT_TRUE(pump_until([] { return Sim::calls("GetPrinterDpi").size() == 1; }));
  Sim::restore("GetPrinterDpi");
  vexl_page_refresh(VEXL_PAGE(lone));
  ASSERT_TRUE(pump_until([&] { return settled(rows_under(group)); }));
  const auto applied = subtitles();

  // The old worker now reads other values; the same uids have rows again.
  Sim::set_printer(kUsb, R"({"label_length": 0, "warnings": ["stale"]})");
  Sim::set_printer(kNet, R"({"ready": false})");
  Sim::clear_calls();
  Sim::release("GetPrinterDpi");
  ASSERT_TRUE(pump_until([] { return Sim::calls("GetPrinterStatus").size() == 3; }));
  EXPECT_FALSE(pump_until([&] { return subtitles() != applied; }, 500ms));
  EXPECT_TRUE(Sim::calls("ListPrinters").empty());
  g_object_unref(lone);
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
    const std::string log = logged_by([&] { g_signal_emit_by_name(button, "clicked"); });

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
  g_signal_emit_by_name(calibrate_button(rows()[1]), "clicked");
  EXPECT_EQ(toasts_,
            std::vector<std::string>{"Calibrating Zebra ZT411. Refreshing dims in a few seconds…"});

  // The refresh replaces the rows; the other pages are refreshed with it.
  ASSERT_TRUE(pump_until([&] { return old_row == nullptr; }, 12s));
  EXPECT_GE(g_get_monotonic_time() - start, 8'000'000);
  EXPECT_FALSE(Sim::calls("ListOrigins").empty());
}

TEST_F(PrintersPageTest, TheCalibrationTimerDoesNotKeepThePageAlive) {
  open_settled();
  g_signal_emit_by_name(calibrate_button(rows()[0]), "clicked");
  ASSERT_EQ(toasts_.size(), 1u);

  GtkWidget* watched = printers();
  g_object_add_weak_pointer(G_OBJECT(watched), reinterpret_cast<gpointer*>(&watched));
  gtk_window_destroy(GTK_WINDOW(window_));
  window_ = nullptr;
  pump_pending();
  EXPECT_EQ(watched, nullptr) << "the page outlived its window";
}

TEST_F(PrintersPageTest, ClosingTheWindowWhileItsWorkerRunsIsHarmless) {
  Sim::hang("GetPrinterDpi");
  open_window();
  ASSERT_TRUE(pump_until([] { return !Sim::calls("GetPrinterDpi").empty(); }));

  GtkWidget* watched = printers();
  g_object_add_weak_pointer(G_OBJECT(watched), reinterpret_cast<gpointer*>(&watched));
  gtk_window_destroy(GTK_WINDOW(window_));
  window_ = nullptr;
  pump_pending();
  ASSERT_EQ(watched, nullptr) << "the page outlived its window";

  // The worker finishes its first printer and finds nobody to tell.
  Sim::clear_calls();
  Sim::release("GetPrinterDpi");
  ASSERT_TRUE(pump_until([] { return !Sim::calls("GetPrinterStatus").empty(); }));
  pump_until([] { return false; }, 300ms);
  EXPECT_TRUE(Sim::calls("ListPrinters").empty());
}

} // namespace
} // namespace vexl::test
