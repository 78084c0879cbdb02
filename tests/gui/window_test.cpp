// SPDX-License-Identifier: GPL-3.0-or-later
#include "compat/compat.hpp"
#include "harness.hpp"
#include "page/page.hpp"

#include <adwaita.h>

#include <algorithm>
#include <chrono>
#include <functional>

using namespace vexl::test;

namespace {

class MainWindow : public WindowFixture {
protected:
  GtkWidget* find_type(GType type) {
    return find_child(GTK_WIDGET(window_),
                      [type](GtkWidget* w) { return g_type_is_a(G_OBJECT_TYPE(w), type); });
  }
  // A label showing exactly this text somewhere in the window.
  bool shows_label(const std::string& text) {
    return find_child(GTK_WIDGET(window_), [&](GtkWidget* w) {
             return GTK_IS_LABEL(w) && gtk_widget_get_mapped(w) &&
                    text == gtk_label_get_text(GTK_LABEL(w));
           }) != nullptr;
  }
};

} // namespace

TEST_F(MainWindow, SixPagesInOrderWithStatusShownFirst) {
  open_window();
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(window_)), "Brevalt");
  auto* stack = ADW_VIEW_STACK(find_type(ADW_TYPE_VIEW_STACK));
  ASSERT_NE(stack, nullptr);
  struct Expected {
    const char *name, *title, *icon;
  };
  const Expected expected[] = {
      {"status", "Status", "emblem-default-symbolic"},
      {"origins", "Domains", "security-medium-symbolic"},
      {"printers", "Printers", "printer-symbolic"},
      {"test_prints", "Test Prints", "document-print-symbolic"},
      {"logs", "Logs", "utilities-system-monitor-symbolic"},
      {"about", "About", "help-about-symbolic"},
  };
  GListModel* pages = G_LIST_MODEL(adw_view_stack_get_pages(stack));
  ASSERT_EQ(g_list_model_get_n_items(pages), std::size(expected));
  for (guint i = 0; i < std::size(expected); ++i) {
    auto page = vexl::adopt_ref(ADW_VIEW_STACK_PAGE(g_list_model_get_item(pages, i)));
    EXPECT_STREQ(adw_view_stack_page_get_name(page.get()), expected[i].name);
    EXPECT_STREQ(adw_view_stack_page_get_title(page.get()), expected[i].title);
    EXPECT_STREQ(adw_view_stack_page_get_icon_name(page.get()), expected[i].icon);
    EXPECT_EQ(adw_view_stack_page_get_child(page.get()), page_by_index(i));
  }
  g_object_unref(pages);
  EXPECT_STREQ(adw_view_stack_get_visible_child_name(stack), "status");
}

TEST_F(MainWindow, ToastsShowAgentAndUserTextLiterally) {
  open_window();
  vexl_window_toast(window_, "Removed R&D <Dock>");
  ASSERT_TRUE(pump_until([&] { return shows_label("Removed R&D <Dock>"); }));
  // A second toast waits behind the first instead of joining it.
  vexl_window_toast(window_, "Second & last");
  pump_pending();
  EXPECT_FALSE(shows_label("Second & last"));
  EXPECT_EQ(toasts_, (std::vector<std::string>{"Removed R&D <Dock>", "Second & last"}));
}

TEST_F(MainWindow, NarrowWindowsSwitchPagesFromTheBottomBar) {
  open_window();
  auto* bar = ADW_VIEW_SWITCHER_BAR(find_type(ADW_TYPE_VIEW_SWITCHER_BAR));
  ASSERT_NE(bar, nullptr);
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_width(GTK_WIDGET(window_)) > 540; }));
  EXPECT_FALSE(adw_view_switcher_bar_get_reveal(bar));

  gtk_window_set_default_size(GTK_WINDOW(window_), 400, 700);
  EXPECT_TRUE(pump_until([&] { return adw_view_switcher_bar_get_reveal(bar); }));
  EXPECT_TRUE(pump_until([&] { return shows_label("Brevalt"); }));

  gtk_window_set_default_size(GTK_WINDOW(window_), 1024, 1000);
  EXPECT_TRUE(pump_until([&] { return !adw_view_switcher_bar_get_reveal(bar); }));
}

TEST_F(MainWindow, OpensWithTheAgentStopped) {
  Sim::stop();
  open_window();
  for (const char* name : {"status", "origins", "printers", "test_prints", "logs", "about"})
    EXPECT_NE(page(name), nullptr) << name;
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(window_)));
}

// The pages, their agent handles and the Logs timer end with the window.
TEST_F(MainWindow, PagesAreFinalizedWithTheirWindowAndCallNoMore) {
  open_window();
  std::vector<gpointer> pages;
  for (unsigned i = 0; i < 6; ++i)
    pages.push_back(page_by_index(i));
  for (auto& page : pages)
    g_object_add_weak_pointer(G_OBJECT(page), &page);
  const long agent_users = agent_.use_count();

  gtk_window_destroy(GTK_WINDOW(window_));
  window_ = nullptr;
  EXPECT_TRUE(pump_until([&] {
    return std::all_of(pages.begin(), pages.end(), [](gpointer p) { return p == nullptr; });
  }));
  EXPECT_LT(agent_.use_count(), agent_users); // the pages let go of the agent
  EXPECT_EQ(agent_.use_count(), 1);

  // Past the Logs timer's interval, nothing calls the agent any more.
  Sim::clear_calls();
  pump_until([] { return false; }, 3500ms);
  EXPECT_TRUE(Sim::calls().empty());
}

namespace {

// The subtitles of a page's printer rows, top to bottom: the Printers page
// shows them in caption labels, the Test Prints page in action rows.
std::vector<std::string> printer_subtitles(GtkWidget* page) {
  std::vector<std::string> out;
  const std::function<void(GtkWidget*)> collect = [&](GtkWidget* widget) {
    for (GtkWidget* child : children(widget)) {
      if (GTK_IS_LABEL(child) && gtk_widget_has_css_class(child, "caption"))
        out.emplace_back(gtk_label_get_text(GTK_LABEL(child)));
      else if (ADW_IS_ACTION_ROW(child))
        out.push_back(subtitle_of(child));
      else
        collect(child);
    }
  };
  collect(find_by_id(page, "printers_group"));
  return out;
}

bool every_spinner_stopped(GtkWidget* root) {
  return find_child(root, [](GtkWidget* w) {
           return GTK_IS_SPINNER(w) && gtk_widget_get_visible(w);
         }) == nullptr;
}

} // namespace

// Both pages show one list: F5 lists the printers once and asks once for
// each printer's record, and the two pages show the same texts.
TEST_F(MainWindow, RefreshAllListsThePrintersOnceForBothPages) {
  open_window();
  GtkWidget* printers = page("printers");
  GtkWidget* test_prints = page("test_prints");
  ASSERT_TRUE(pump_until([&] {
    return printer_subtitles(printers).size() == 3 && every_spinner_stopped(printers) &&
           every_spinner_stopped(test_prints);
  }));
  const auto before = printer_subtitles(printers);

  // Records take a while, as a real printer's do.
  Sim::delay("GetPrinterStatus", 150);
  Sim::clear_calls();
  vexl_window_refresh_all(window_);
  ASSERT_TRUE(pump_until([] { return Sim::calls("GetPrinterStatus").size() == 3; }));
  ASSERT_TRUE(pump_until(
      [&] { return every_spinner_stopped(printers) && every_spinner_stopped(test_prints); }));
  pump_until([] { return false; }, 300ms);

  EXPECT_EQ(Sim::calls("ListPrinters").size(), 1u);
  for (const char* method : {"GetPrinterDpi", "GetPrinterDimensions", "GetPrinterStatus"})
    EXPECT_EQ(Sim::calls(method).size(), 3u) << method;
  EXPECT_EQ(printer_subtitles(printers), before);
  EXPECT_EQ(printer_subtitles(test_prints), before);
}
