// SPDX-License-Identifier: GPL-3.0-or-later
#include "../common/files.hpp"
#include "base/logging.hpp"
#include "compat/compat.hpp"
#include "harness.hpp"
#include "logs/page.hpp"
#include "logs/rows.hpp"
#include "waiting.hpp"

#include <glib/gstdio.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace vexl::test {
namespace {

namespace fs = std::filesystem;
using compat::SaveChoice;
using logs::EntryPtr;

constexpr const char* kZplLog = "/__logs/zpl";

class LogsPageTest : public WindowFixture {
protected:
  void SetUp() override {
    WindowFixture::SetUp();
    log::init_with(log::Filter::parse("info", [](const std::string&) {}), false);
  }

  // Opens the window on the Logs page and waits for the first timeline. The
  // 3-second timer is stopped so that every fetch in a test is one the test
  // asked for.
  VexlLogsPage* open_logs() {
    open_window();
    auto* logs = VEXL_LOGS_PAGE(page("logs"));
    vexl_logs_page_set_refresh_timer(logs, 0);
    GtkWidget* stack = find_child(GTK_WIDGET(window_), [](GtkWidget* w) {
      return g_type_is_a(G_OBJECT_TYPE(w), ADW_TYPE_VIEW_STACK);
    });
    adw_view_stack_set_visible_child(ADW_VIEW_STACK(stack), GTK_WIDGET(logs));
    EXPECT_TRUE(wait_for_timeline(logs));
    return logs;
  }

  static bool wait_for_timeline(VexlLogsPage* logs) {
    return pump_until([logs] {
      return !vexl_logs_page_is_fetching(logs) && vexl_logs_page_get_timeline(logs) != nullptr;
    });
  }

  // Runs one more fetch through the Refresh button and waits for it.
  void refresh_and_wait(VexlLogsPage* logs) {
    const guint before = vexl_logs_page_get_fetch_count(logs);
    click(logs, "refresh_button");
    ASSERT_EQ(vexl_logs_page_get_fetch_count(logs), before + 1);
    ASSERT_TRUE(pump_until([logs] { return !vexl_logs_page_is_fetching(logs); }, 15s));
  }

  static GtkWidget* child(VexlLogsPage* logs, const char* id) {
    return find_by_id(GTK_WIDGET(logs), id);
  }
  static void click(VexlLogsPage* logs, const char* id) {
    g_signal_emit_by_name(child(logs, id), "clicked");
  }
  static std::string count_text(VexlLogsPage* logs) {
    return gtk_label_get_text(GTK_LABEL(child(logs, "count_label")));
  }
  static bool sensitive(VexlLogsPage* logs, const char* id) {
    return gtk_widget_get_sensitive(child(logs, id));
  }
  // How many entries the list holds (most of them need not be on screen),
  // once it has taken all of them: a large change reaches it over a few frames.
  static int list_rows(VexlLogsPage* logs) {
    EXPECT_TRUE(pump_until([logs] { return vexl_logs_page_rows_settled(logs); }));
    return static_cast<int>(
        g_list_model_get_n_items(G_LIST_MODEL(gtk_list_view_get_model(list_view(logs)))));
  }
  static GtkListView* list_view(VexlLogsPage* logs) {
    return GTK_LIST_VIEW(child(logs, "list_view"));
  }
  // How many row widgets the list view has made.
  static int row_widgets(VexlLogsPage* logs) {
    int rows = 0;
    for (GtkWidget* item = gtk_widget_get_first_child(GTK_WIDGET(list_view(logs))); item != nullptr;
         item = gtk_widget_get_next_sibling(item))
      rows += gtk_widget_get_first_child(item) != nullptr ? 1 : 0;
    return rows;
  }
  // Scrolls the list to `entry` and waits for its row to be drawn.
  static GtkWidget* row_on_screen(VexlLogsPage* logs, const EntryPtr& entry) {
    const std::vector<EntryPtr> shown = vexl_logs_page_shown_entries(logs);
    const auto at = std::find(shown.begin(), shown.end(), entry);
    EXPECT_NE(at, shown.end());
    if (at == shown.end())
      return nullptr;
    compat::list_view_scroll_to(list_view(logs), static_cast<guint>(at - shown.begin()));
    GtkWidget* row = nullptr;
    pump_until([&] {
      row = vexl_logs_page_row_of(logs, entry.get());
      return row != nullptr && gtk_widget_get_mapped(row);
    });
    return row;
  }
  // Types `text` as the filter and, unless told not to, waits for the list
  // to show it: a list holding many rows lets go of them over a few frames
  // first.
  static void type_filter(VexlLogsPage* logs, const char* text, bool wait = true) {
    GtkWidget* entry = child(logs, "search_entry");
    gtk_editable_set_text(GTK_EDITABLE(entry), text);
    // The entry's own "search-changed" comes after a short delay; a typing
    // pause has the same effect.
    g_signal_emit_by_name(entry, "search-changed");
    if (wait) {
      EXPECT_TRUE(pump_until([logs] { return vexl_logs_page_rows_settled(logs); }));
    }
  }
  // What Copy puts on the clipboard.
  static std::string copied_text(VexlLogsPage* logs) {
    g_signal_emit_by_name(child(logs, "copy_button"), "clicked");
    std::optional<std::string> copied;
    gdk_clipboard_read_text_async(
        gtk_widget_get_clipboard(GTK_WIDGET(logs)), nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          char* text = gdk_clipboard_read_text_finish(GDK_CLIPBOARD(source), result, nullptr);
          *static_cast<std::optional<std::string>*>(data) = text != nullptr ? text : "";
          g_free(text);
        },
        &copied);
    EXPECT_TRUE(pump_until([&] { return copied.has_value(); }));
    return copied.value_or("");
  }
  // Every row the list holds is open as its entry is, and only an open job's
  // row holds an open part, with that entry's own ZPL: a row the list gives
  // another entry lets the open part of the one before go.
  static void expect_rows_show_their_entries(VexlLogsPage* logs) {
    for (GtkWidget* item = gtk_widget_get_first_child(GTK_WIDGET(list_view(logs))); item != nullptr;
         item = gtk_widget_get_next_sibling(item)) {
      GtkWidget* row = gtk_widget_get_first_child(item);
      VexlLogItem* log_item = row != nullptr ? logs::row_item(row) : nullptr;
      if (log_item == nullptr)
        continue;
      const logs::ZplLogEntry* job = vexl_log_item_get_entry(log_item)->entry.zpl();
      if (job != nullptr) {
        EXPECT_EQ(gtk_expander_get_expanded(logs::row_expander(row)),
                  vexl_log_item_get_open(log_item));
      }
      auto* expander = GTK_EXPANDER(find_child(row, [](GtkWidget* w) { return GTK_IS_EXPANDER(w); }));
      GtkWidget* details = expander != nullptr ? gtk_expander_get_child(expander) : nullptr;
      if (details == nullptr)
        continue;
      ASSERT_NE(job, nullptr) << "a log line's row holds a job's open part";
      EXPECT_NE(find_child(details,
                           [&](GtkWidget* w) {
                             return GTK_IS_LABEL(w) &&
                                    std::string_view(gtk_label_get_text(GTK_LABEL(w)))
                                        .starts_with(job->zpl.substr(0, 60));
                           }),
                nullptr)
          << "an open row shows another entry's ZPL";
    }
  }
  // The newest entry shown that `wanted` takes, if any.
  template <class Wanted> static EntryPtr newest_shown(VexlLogsPage* logs, const Wanted& wanted) {
    for (const EntryPtr& entry : vexl_logs_page_shown_entries(logs))
      if (wanted(entry))
        return entry;
    return EntryPtr();
  }
  static std::size_t entry_count(VexlLogsPage* logs) {
    return vexl_logs_page_get_timeline(logs)->entries.size();
  }
};

// The texts of the labels a row shows, depth first (pills included).
std::vector<std::string> row_texts(GtkWidget* row) {
  std::vector<std::string> texts;
  find_child(row, [&](GtkWidget* widget) {
    if (GTK_IS_LABEL(widget) && gtk_widget_is_visible(widget))
      texts.push_back(gtk_label_get_text(GTK_LABEL(widget)));
    return false;
  });
  return texts;
}

bool has_label(GtkWidget* root, const std::string& text, const char* css_class = nullptr) {
  return find_child(root, [&](GtkWidget* widget) {
           return GTK_IS_LABEL(widget) && text == gtk_label_get_text(GTK_LABEL(widget)) &&
                  (css_class == nullptr || gtk_widget_has_css_class(widget, css_class));
         }) != nullptr;
}

GtkExpander* expander_of(GtkWidget* row) {
  return logs::row_expander(row);
}

TEST_F(LogsPageTest, ShowsBothLogsNewestFirstWithTheirParts) {
  VexlLogsPage* logs = open_logs();
  const auto shown = vexl_logs_page_shown_entries(logs);
  ASSERT_EQ(shown.size(), entry_count(logs));
  EXPECT_EQ(count_text(logs), fmt::format("Showing {} entries", shown.size()));
  EXPECT_EQ(list_rows(logs), static_cast<int>(shown.size()));
  for (std::size_t i = 1; i < shown.size(); ++i)
    EXPECT_GE(shown[i - 1]->entry.instant, shown[i]->entry.instant) << i;
  EXPECT_TRUE(sensitive(logs, "copy_button"));
  EXPECT_TRUE(sensitive(logs, "save_button"));

  // The seeded job that failed: its header carries the ERR pill, and its
  // expanded part the error in the error style.
  const EntryPtr* failed = nullptr;
  const EntryPtr* truncated = nullptr;
  for (const EntryPtr& entry : shown) {
    if (const auto* job = entry->entry.zpl()) {
      if (!job->error.empty())
        failed = &entry;
      if (job->truncated)
        truncated = &entry;
    }
  }
  ASSERT_TRUE(failed && truncated);
  GtkWidget* row = row_on_screen(logs, *failed);
  ASSERT_NE(row, nullptr);
  const auto& job = *(*failed)->entry.zpl();
  const std::vector<std::string> header = row_texts(row);
  ASSERT_GE(header.size(), 7u);
  EXPECT_EQ(header[1], "ZPL");
  EXPECT_EQ(header[2], "HTTP");
  EXPECT_EQ(header[3], job.uid);
  EXPECT_EQ(header[4], fmt::format("{}B", job.bytes));
  EXPECT_EQ(header[5], "ERR");
  EXPECT_TRUE(std::regex_match(header[0], std::regex(R"(\d\d:\d\d:\d\d)"))) << header[0];
  // Collapsed rows carry no ZPL text until they are opened.
  EXPECT_EQ(gtk_expander_get_child(expander_of(row)), nullptr);
  gtk_expander_set_expanded(expander_of(row), TRUE);
  EXPECT_TRUE(has_label(row, job.error, "error"));
  EXPECT_TRUE(has_label(row, job.origin, "dim-label"));
  EXPECT_TRUE(has_label(row, job.zpl));
  EXPECT_FALSE(has_label(row, "Truncated to 16 KB"));

  GtkWidget* long_row = row_on_screen(logs, *truncated);
  ASSERT_NE(long_row, nullptr);
  gtk_expander_set_expanded(expander_of(long_row), TRUE);
  EXPECT_TRUE(has_label(long_row, "Truncated to 16 KB"));
}

TEST_F(LogsPageTest, AgentDownLeavesAnEmptyListAndTheReason) {
  Sim::http_listen(false);
  VexlLogsPage* logs = open_logs();
  EXPECT_TRUE(count_text(logs).starts_with("Couldn't load logs: ")) << count_text(logs);
  EXPECT_NE(count_text(logs).find("9100"), std::string::npos) << count_text(logs);
  EXPECT_EQ(list_rows(logs), 0);
  EXPECT_FALSE(sensitive(logs, "copy_button"));
  EXPECT_FALSE(sensitive(logs, "save_button"));

  // The next refresh finds it back.
  Sim::http_listen(true);
  refresh_and_wait(logs);
  EXPECT_TRUE(count_text(logs).starts_with("Showing ")) << count_text(logs);
  EXPECT_GT(list_rows(logs), 0);
}

TEST_F(LogsPageTest, OneFailingEndpointStillShowsTheOther) {
  Sim::set_http(kZplLog, 404, "not found");
  Sim::set_log_note("agent log rotated");
  VexlLogsPage* logs = open_logs();
  EXPECT_EQ(count_text(logs),
            "Couldn't load logs: http://127.0.0.1:9100/__logs/zpl?limit=500: status code 404");
  const auto& shown = vexl_logs_page_shown_entries(logs);
  ASSERT_FALSE(shown.empty());
  for (const EntryPtr& entry : shown)
    EXPECT_NE(entry->entry.agent(), nullptr);
  EXPECT_EQ(list_rows(logs), static_cast<int>(shown.size()));
  EXPECT_TRUE(sensitive(logs, "save_button"));

  Sim::clear_http();
  refresh_and_wait(logs);
  EXPECT_EQ(count_text(logs),
            fmt::format("Showing {} entries · agent log rotated", entry_count(logs)));
}

TEST_F(LogsPageTest, FilterIsTrimmedAndLowerCasedAndCopyTakesOnlyItsRows) {
  VexlLogsPage* logs = open_logs();
  const std::size_t total = entry_count(logs);

  type_filter(logs, "print:");
  const std::vector<EntryPtr> plain = vexl_logs_page_shown_entries(logs);
  ASSERT_FALSE(plain.empty());
  ASSERT_LT(plain.size(), total);
  type_filter(logs, "");
  type_filter(logs, "   PRINT:\t ");
  EXPECT_EQ(vexl_logs_page_shown_entries(logs), plain);
  EXPECT_EQ(count_text(logs), fmt::format("Showing {} of {} entries", plain.size(), total));
  EXPECT_EQ(list_rows(logs), static_cast<int>(plain.size()));

  click(logs, "copy_button");
  GdkClipboard* clipboard = gtk_widget_get_clipboard(GTK_WIDGET(logs));
  std::optional<std::string> copied;
  gdk_clipboard_read_text_async(
      clipboard, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        char* text = gdk_clipboard_read_text_finish(GDK_CLIPBOARD(source), result, nullptr);
        *static_cast<std::optional<std::string>*>(data) = text != nullptr ? text : "";
        g_free(text);
      },
      &copied);
  ASSERT_TRUE(pump_until([&] { return copied.has_value(); }));
  EXPECT_EQ(toasts_, (std::vector<std::string>{"Log copied to clipboard"}));

  // One line per matching entry, oldest first, no line feed at the end.
  const std::regex line(R"((\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}) \[AGENT\] print: .*)");
  std::vector<std::string> stamps;
  std::size_t start = 0;
  for (std::size_t end = 0; end != std::string::npos; start = end + 1) {
    end = copied->find('\n', start);
    const std::string text = copied->substr(start, end - start);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(text, match, line)) << text;
    stamps.push_back(match[1]);
  }
  EXPECT_EQ(stamps.size(), plain.size());
  EXPECT_TRUE(std::is_sorted(stamps.begin(), stamps.end()));

  // A filter that matches nothing: no rows, nothing to copy, still a log to save.
  type_filter(logs, "no such text anywhere");
  EXPECT_EQ(count_text(logs), fmt::format("Showing 0 of {} entries", total));
  EXPECT_EQ(list_rows(logs), 0);
  EXPECT_FALSE(sensitive(logs, "copy_button"));
  EXPECT_TRUE(sensitive(logs, "save_button"));
}

class LogsSaveTest : public LogsPageTest {
protected:
  void SetUp() override {
    LogsPageTest::SetUp();
    char pattern[] = "/tmp/vexl-logs-save-XXXXXX";
    ASSERT_NE(g_mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    LogsPageTest::TearDown();
    fs::remove_all(dir_);
  }
  // The user picks `path` in the save dialog.
  void choose(const fs::path& path) {
    compat::set_save_file_dialog_for_tests([this, path](GtkWindow*, const std::string& title,
                                                        const std::string& name,
                                                        std::function<void(SaveChoice)> done) {
      dialog_title_ = title;
      proposed_name_ = name;
      SaveChoice choice;
      choice.outcome = SaveChoice::Outcome::Chosen;
      choice.file = adopt_ref(g_file_new_for_path(path.c_str()));
      done(std::move(choice));
    });
  }
  // Clicks Save (the dialog answers at once) and waits for the outcome; the
  // file is written on a worker, the button waiting meanwhile.
  void save(VexlLogsPage* logs) {
    click(logs, "save_button");
    EXPECT_TRUE(shows_waiting(child(logs, "save_button")));
    ASSERT_TRUE(pump_until([&] { return !toasts_.empty(); }));
    EXPECT_FALSE(spinner_turns_before(child(logs, "save_button")));
  }
  fs::path dir_;
  std::string dialog_title_;
  std::string proposed_name_;
};

TEST_F(LogsSaveTest, SavesEveryEntryWhateverTheFilter) {
  VexlLogsPage* logs = open_logs();
  type_filter(logs, "print:");
  const std::size_t total = entry_count(logs);
  const fs::path path = dir_ / "merged.txt";
  choose(path);

  save(logs);
  EXPECT_TRUE(sensitive(logs, "save_button"));

  EXPECT_EQ(dialog_title_, "Save merged log");
  EXPECT_TRUE(
      std::regex_match(proposed_name_, std::regex(R"(brevalt-merged-log-\d{8}-\d{6}\.txt)")))
      << proposed_name_;
  EXPECT_EQ(toasts_, (std::vector<std::string>{fmt::format("Saved {} entries", total)}));
  // One line per entry, and below each job a line with its ZPL.
  const std::string saved = read_all(path);
  EXPECT_FALSE(saved.ends_with('\n'));
  std::size_t agent_lines = 0, job_lines = 0, zpl_lines = 0;
  for (std::size_t start = 0, end = 0; end != std::string::npos; start = end + 1) {
    end = saved.find('\n', start);
    const std::string line = saved.substr(start, end - start);
    agent_lines += line.find(" [AGENT] ") == 23 ? 1 : 0;
    job_lines += line.find(" [ZPL  ] uid=") == 23 ? 1 : 0;
    zpl_lines += line.starts_with("    ") ? 1 : 0;
  }
  std::size_t jobs = 0;
  for (const EntryPtr& entry : vexl_logs_page_get_timeline(logs)->entries)
    jobs += entry->entry.zpl() ? 1 : 0;
  EXPECT_EQ(job_lines, jobs);
  EXPECT_EQ(zpl_lines, jobs);
  EXPECT_EQ(agent_lines, total - jobs);
}

TEST_F(LogsSaveTest, FailureIsLoggedAndToastedAndLeavesNoFile) {
  VexlLogsPage* logs = open_logs();
  choose(dir_ / "missing" / "merged.txt");

  ::testing::internal::CaptureStdout();
  save(logs);
  const std::string out = ::testing::internal::GetCapturedStdout();

  EXPECT_EQ(toasts_, (std::vector<std::string>{"Couldn't save log: No such file or directory"}));
  EXPECT_NE(out.find("ERROR brevalt_browser_linux_ui::logs: save merged log: No such file or "
                     "directory\n"),
            std::string::npos)
      << out;
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(LogsPageTest, RefreshWhileFetchingDoesNothing) {
  VexlLogsPage* logs = open_logs();
  Sim::set_http(kZplLog, 0, ""); // accepted, never answered
  const guint before = vexl_logs_page_get_fetch_count(logs);
  click(logs, "refresh_button");
  ASSERT_TRUE(vexl_logs_page_is_fetching(logs));
  click(logs, "refresh_button");
  vexl_page_refresh(VEXL_PAGE(logs));
  pump_pending();
  EXPECT_EQ(vexl_logs_page_get_fetch_count(logs), before + 1);

  Sim::clear_http(); // the held request gets its answer
  ASSERT_TRUE(pump_until([logs] { return !vexl_logs_page_is_fetching(logs); }));
  EXPECT_EQ(vexl_logs_page_get_fetch_count(logs), before + 1);
  EXPECT_TRUE(count_text(logs).starts_with("Showing ")) << count_text(logs);
}

TEST_F(LogsPageTest, OpenRowStaysOpenAcrossRefreshesAndFilters) {
  VexlLogsPage* logs = open_logs();
  const EntryPtr first_job = newest_shown(logs, [](const EntryPtr& e) { return e->entry.zpl(); });
  ASSERT_TRUE(first_job);
  GtkWidget* row = row_on_screen(logs, first_job);
  ASSERT_NE(row, nullptr);
  gtk_expander_set_expanded(expander_of(row), TRUE);
  GtkWidget* details = gtk_expander_get_child(expander_of(row));
  ASSERT_NE(details, nullptr);
  EXPECT_TRUE(vexl_logs_page_is_open(logs, first_job.get()));
  const logs::TimelinePtr before = vexl_logs_page_get_timeline(logs);
  const EntryPtr first_line =
      newest_shown(logs, [](const EntryPtr& e) { return e->entry.agent(); });
  ASSERT_TRUE(first_line);
  GtkWidget* line_row = row_on_screen(logs, first_line);
  ASSERT_NE(line_row, nullptr);
  GtkWidget* line_text = find_child(
      line_row, [](GtkWidget* w) { return GTK_IS_LABEL(w) && gtk_label_get_selectable(GTK_LABEL(w)); });
  ASSERT_NE(line_text, nullptr);
  ASSERT_EQ(row_on_screen(logs, first_job), row);
  // Held, so that a new layout or part cannot take the same address.
  const auto line_layout = share_ref(gtk_label_get_layout(GTK_LABEL(line_text)));
  const auto kept_details = share_ref(details);

  // Nothing changed at the agent: the very same timeline, rows untouched.
  refresh_and_wait(logs);
  pump_pending();
  EXPECT_EQ(vexl_logs_page_get_timeline(logs), before);
  EXPECT_EQ(vexl_logs_page_row_of(logs, first_job.get()), row);
  EXPECT_TRUE(gtk_expander_get_expanded(expander_of(row)));
  EXPECT_EQ(gtk_expander_get_child(expander_of(row)), details);

  // A new job and line arrive: they go on top, the open row stays open.
  ASSERT_EQ(
      Sim::web_print("https://shop.example.com", "usb:0a5f:0181:D4J192800123", "^XA^FDnew^FS^XZ"),
      "printed");
  refresh_and_wait(logs);
  EXPECT_EQ(entry_count(logs), before->entries.size() + 2);
  const auto shown = vexl_logs_page_shown_entries(logs);
  EXPECT_TRUE(shown[0]->entry.agent() || shown[1]->entry.agent());
  EXPECT_TRUE((shown[0]->entry.zpl() && shown[0]->entry.zpl()->zpl == "^XA^FDnew^FS^XZ") ||
              (shown[1]->entry.zpl() && shown[1]->entry.zpl()->zpl == "^XA^FDnew^FS^XZ"));
  EXPECT_EQ(list_rows(logs), static_cast<int>(shown.size()));
  // The rows below the new ones keep what they show, laid out as it was.
  EXPECT_EQ(vexl_logs_page_row_of(logs, first_line.get()), line_row);
  EXPECT_EQ(gtk_label_get_layout(GTK_LABEL(line_text)), line_layout.get())
      << "a row that kept its entry was laid out again";
  EXPECT_EQ(vexl_logs_page_row_of(logs, first_job.get()), row);
  EXPECT_EQ(gtk_expander_get_child(expander_of(row)), kept_details.get())
      << "an open row that kept its entry built its ZPL again";
  row = row_on_screen(logs, first_job);
  ASSERT_NE(row, nullptr);
  EXPECT_TRUE(gtk_expander_get_expanded(expander_of(row)));
  EXPECT_NE(gtk_expander_get_child(expander_of(row)), nullptr);

  // Hidden by a filter and shown again, it is still open; a row the filter
  // keeps is open all along.
  for (const char* filter : {"matches no entry", "", "^fd", ""}) {
    SCOPED_TRACE(filter);
    type_filter(logs, filter);
    EXPECT_TRUE(vexl_logs_page_is_open(logs, first_job.get()));
  }
  EXPECT_EQ(list_rows(logs), static_cast<int>(shown.size()));
  row = row_on_screen(logs, first_job);
  ASSERT_NE(row, nullptr);
  EXPECT_TRUE(gtk_expander_get_expanded(expander_of(row)));
  EXPECT_TRUE(has_label(row, first_job->entry.zpl()->zpl));

  // Closed by the user, it stays closed.
  gtk_expander_set_expanded(expander_of(row), FALSE);
  EXPECT_FALSE(vexl_logs_page_is_open(logs, first_job.get()));
  EXPECT_EQ(gtk_expander_get_child(expander_of(row)), nullptr);
}

// At the largest size the agent sends, the list makes rows only for what can
// be seen, newest at the top, and an open row outlives scrolling it away.
TEST_F(LogsPageTest, FullSizeLogsOnlyMakeTheRowsOnScreen) {
  Sim::fill_logs(500, 1000);
  VexlLogsPage* logs = open_logs();
  EXPECT_EQ(count_text(logs), "Showing 1500 entries");
  EXPECT_EQ(list_rows(logs), 1500);
  const auto shown = vexl_logs_page_shown_entries(logs);
  ASSERT_EQ(shown.size(), 1500u);
  ASSERT_TRUE(pump_until([&] { return vexl_logs_page_row_of(logs, shown[0].get()) != nullptr; }));
  // GTK keeps up to 200 rows around the visible ones (205 measured on GTK
  // 4.18 too), plus the focused one: a bound that does not grow with the log.
  constexpr int kMostRows = 210;
  EXPECT_GT(row_widgets(logs), 3);
  EXPECT_LE(row_widgets(logs), kMostRows);
  // The newest entry is at the top of the list, in view.
  GtkWidget* top = vexl_logs_page_row_of(logs, shown[0].get());
  EXPECT_TRUE(gtk_widget_get_mapped(top));
  graphene_point_t at{};
  ASSERT_TRUE(gtk_widget_compute_point(top, GTK_WIDGET(list_view(logs)), &at, &at));
  EXPECT_LT(at.y, 10);

  // A job further down is opened, scrolled far out of view (its row goes to
  // another entry) and back: it is open again, with its ZPL.
  const EntryPtr job = shown[40]->entry.zpl() ? shown[40] : shown[41];
  ASSERT_NE(job->entry.zpl(), nullptr);
  GtkWidget* row = row_on_screen(logs, job);
  ASSERT_NE(row, nullptr);
  gtk_expander_set_expanded(expander_of(row), TRUE);
  EXPECT_NE(row_on_screen(logs, shown.back()), nullptr);
  EXPECT_EQ(vexl_logs_page_row_of(logs, job.get()), nullptr);
  EXPECT_LE(row_widgets(logs), kMostRows);
  expect_rows_show_their_entries(logs);
  EXPECT_TRUE(vexl_logs_page_is_open(logs, job.get()));
  row = row_on_screen(logs, job);
  ASSERT_NE(row, nullptr);
  EXPECT_TRUE(gtk_expander_get_expanded(expander_of(row)));
  EXPECT_TRUE(has_label(row, job->entry.zpl()->zpl.substr(0, 40).c_str()) ||
              find_child(row, [&](GtkWidget* w) {
                return GTK_IS_LABEL(w) &&
                       std::string(gtk_label_get_text(GTK_LABEL(w))).size() > 16000;
              }) != nullptr);

  // A filter leaves a few rows, clearing it brings back all 1500.
  type_filter(logs, "print:");
  const std::size_t few = vexl_logs_page_shown_entries(logs).size();
  EXPECT_LT(few, 1500u);
  EXPECT_EQ(count_text(logs), fmt::format("Showing {} of 1500 entries", few));
  type_filter(logs, "");
  EXPECT_EQ(count_text(logs), "Showing 1500 entries");
  EXPECT_TRUE(vexl_logs_page_is_open(logs, job.get()));

  // With all rows built, a filter waits a few frames while the list lets go
  // of them; Copy meanwhile takes what was typed, not what is still shown.
  ASSERT_TRUE(pump_until([logs] { return row_widgets(logs) > 100; }));
  type_filter(logs, "print:", false);
  EXPECT_FALSE(vexl_logs_page_rows_settled(logs)) << "the rows were all dropped at once";
  const std::string while_dropping = copied_text(logs);
  ASSERT_TRUE(pump_until([logs] { return vexl_logs_page_rows_settled(logs); }));
  EXPECT_EQ(count_text(logs), fmt::format("Showing {} of 1500 entries", few));
  EXPECT_EQ(while_dropping, copied_text(logs));
}

// Tab goes from the search field into the list's rows.
TEST_F(LogsPageTest, RowsAreReachableWithTheKeyboard) {
  VexlLogsPage* logs = open_logs();
  const auto shown = vexl_logs_page_shown_entries(logs);
  ASSERT_FALSE(shown.empty());
  ASSERT_NE(row_on_screen(logs, shown[0]), nullptr);
  // A page that was just shown is laid out on the next frame. GTK 4.12+ moves
  // Tab through a box by where its children are, leaving out those that do
  // not line up with the focused one: before layout every child is 0 x 0,
  // none lines up, and Tab would leave the page from the search field's
  // buttons whatever the list offers.
  ASSERT_TRUE(
      pump_until([logs] { return gtk_widget_get_height(GTK_WIDGET(list_view(logs))) > 0; }));
  gtk_widget_grab_focus(child(logs, "search_entry"));
  bool reached = false;
  std::string path; // where each Tab went, for the failure message
  for (int i = 0; i < 12 && !reached; ++i) {
    gtk_widget_child_focus(GTK_WIDGET(window_), GTK_DIR_TAB_FORWARD);
    GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window_));
    path += std::string(" > ") + (focus != nullptr ? G_OBJECT_TYPE_NAME(focus) : "none");
    reached = focus != nullptr && gtk_widget_is_ancestor(focus, GTK_WIDGET(list_view(logs)));
  }
  EXPECT_TRUE(reached) << "Tab never got into the list:" << path;
}

TEST_F(LogsPageTest, ResultOfAFetchOutlivingThePageIsDropped) {
  VexlLogsPage* logs = open_logs();
  Sim::set_http(kZplLog, 0, "");
  click(logs, "refresh_button");
  ASSERT_TRUE(vexl_logs_page_is_fetching(logs));
  gpointer alive = logs;
  g_object_add_weak_pointer(G_OBJECT(logs), &alive);

  gtk_window_destroy(GTK_WINDOW(window_));
  window_ = nullptr;
  ASSERT_TRUE(pump_until([&] { return alive == nullptr; }));

  // The page went while its worker was still waiting. The worker now gets
  // its answer and finds nobody to give it to; nothing may touch the page.
  Sim::clear_http();
  pump_until([] { return false; }, 300ms);
  EXPECT_EQ(alive, nullptr);
}

} // namespace
} // namespace vexl::test
