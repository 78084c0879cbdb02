// SPDX-License-Identifier: GPL-3.0-or-later
#include "../common/files.hpp"
#include "about/logic.hpp"
#include "about/page.hpp"
#include "base/gobj.hpp"
#include "base/logging.hpp"
#include "compat/compat.hpp"
#include "config.h"
#include "harness.hpp"
#include "waiting.hpp"

#include <glib/gstdio.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace vexl::test {
namespace {

namespace fs = std::filesystem;
using compat::SaveChoice;

std::string json_string(const std::string& text) {
  return "[\"" + text + "\"]"; // test paths hold no quotes or backslashes
}

// Collects what the program writes to standard output (its log lines).
class CapturedStdout {
public:
  CapturedStdout() {
    std::fflush(stdout);
    char pattern[] = "/tmp/vexl-stdout-XXXXXX";
    file_ = mkstemp(pattern);
    path_ = pattern;
    saved_ = dup(STDOUT_FILENO);
    dup2(file_, STDOUT_FILENO);
  }
  ~CapturedStdout() {
    restore();
    unlink(path_.c_str());
  }
  std::string text() {
    restore();
    return read_all(path_);
  }

private:
  void restore() {
    if (saved_ < 0)
      return;
    std::fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
    close(file_);
    saved_ = -1;
  }
  int file_ = -1;
  int saved_ = -1;
  fs::path path_;
};

std::string warning(const std::string& message) {
  return std::string("WARN ") + log::target::kAbout + ": " + message + "\n";
}

// Sets an environment variable for one test.
class ScopedEnv {
public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = g_getenv(name))
      old_ = old;
    g_setenv(name, value.c_str(), TRUE);
  }
  ~ScopedEnv() {
    if (old_)
      g_setenv(name_, old_->c_str(), TRUE);
    else
      g_unsetenv(name_);
  }

private:
  const char* name_;
  std::optional<std::string> old_;
};

class AboutPageTest : public WindowFixture {
protected:
  void SetUp() override {
    WindowFixture::SetUp();
    char pattern[] = "/tmp/vexl-about-gui-XXXXXX";
    ASSERT_NE(g_mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // The user at the save dialog: remembers the request and answers later.
    compat::set_save_file_dialog_for_tests([this](GtkWindow* parent, const std::string& title,
                                                  const std::string& initial_name,
                                                  std::function<void(SaveChoice)> done) {
      ++dialogs_;
      dialog_parent_ = parent;
      dialog_title_ = title;
      dialog_name_ = initial_name;
      answer_ = std::move(done);
    });
  }
  void TearDown() override {
    WindowFixture::TearDown();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  GtkWidget* widget(const char* id) {
    GtkWidget* found = find_by_id(page("about"), id);
    EXPECT_NE(found, nullptr) << id;
    return found;
  }
  // Opens the window and waits until the page shows the agent's version.
  void open() {
    open_window();
    settle();
  }
  void settle() {
    ASSERT_TRUE(
        pump_until([&] { return !vexl_about_page_is_refreshing(VEXL_ABOUT_PAGE(page("about"))); }));
  }
  GtkWidget* download_button() { return widget("download_logs_button"); }
  // Clicks Download and waits until the button is done waiting for the
  // agent's answer; whether it showed that it waited is kept.
  void click_download() {
    g_signal_emit_by_name(download_button(), "clicked");
    waited_ = shows_waiting(download_button());
    ASSERT_TRUE(pump_until([&] { return gtk_widget_get_sensitive(download_button()); }));
    pump_pending();
  }
  // Answers the save dialog and waits until the copy, if any, is done.
  void answer(SaveChoice choice) {
    ASSERT_TRUE(answer_) << "no save dialog is open";
    auto done = std::move(answer_);
    answer_ = nullptr;
    done(std::move(choice));
    waited_ = shows_waiting(download_button());
    ASSERT_TRUE(pump_until([&] { return gtk_widget_get_sensitive(download_button()); }));
    pump_pending();
  }
  static SaveChoice chosen(GFile* file) {
    SaveChoice choice;
    choice.outcome = SaveChoice::Outcome::Chosen;
    choice.file = adopt_ref(file);
    return choice;
  }
  // The agent reports `path` as its history file.
  void history_at(const fs::path& path) {
    Sim::set_reply("GetZplLogPath", "s", json_string(path.string()));
  }

  fs::path dir_;
  int dialogs_ = 0;
  GtkWindow* dialog_parent_ = nullptr;
  std::string dialog_title_;
  std::string dialog_name_;
  std::function<void(SaveChoice)> answer_;
  bool waited_ = false; // the button showed a wait after the last click or answer
};

TEST_F(AboutPageTest, AgentStoppedStillShowsThePanelVersion) {
  Sim::stop();
  CapturedStdout out;
  open();
  const std::string log = out.text();

  EXPECT_EQ(subtitle_of(widget("ui_version_row")), VEXL_VERSION);
  EXPECT_EQ(subtitle_of(widget("agent_version_row")), "(agent not running)");
  EXPECT_EQ(log.find(log::target::kAbout), std::string::npos) << log;
}

// Agent text never goes through the markup parser.
TEST_F(AboutPageTest, AgentVersionIsShownLiterally) {
  open();
  int markup_warnings = 0;
  const guint handler = g_log_set_handler(
      "Gtk", static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL),
      [](const char*, GLogLevelFlags, const char*, gpointer count) { ++*static_cast<int*>(count); },
      &markup_warnings);
  for (const char* version : {"1.0 <beta> & co", "<b>2.7</b>", ""}) {
    SCOPED_TRACE(version);
    Sim::set_reply("GetVersion", "s", json_string(version));
    vexl_page_refresh(VEXL_PAGE(page("about")));
    settle();
    GtkWidget* row = widget("agent_version_row");
    EXPECT_EQ(subtitle_of(row), version);
    // What the label displays, not only what the row holds.
    if (*version != '\0') {
      EXPECT_NE(find_child(row,
                           [version](GtkWidget* w) {
                             return GTK_IS_LABEL(w) &&
                                    std::strcmp(gtk_label_get_text(GTK_LABEL(w)), version) == 0;
                           }),
                nullptr);
    }
  }
  g_log_remove_handler("Gtk", handler);
  EXPECT_EQ(markup_warnings, 0);
}

TEST_F(AboutPageTest, LinkRowsShowTheirAddressWithoutScheme) {
  open();
  for (auto [id, address] : {std::pair{"downloads_row", std::string(VEXL_DOWNLOADS_URL)},
                             std::pair{"protocol_row", std::string(VEXL_PROTOCOL_URL)}}) {
    SCOPED_TRACE(id);
    const auto scheme_end = address.find("://");
    ASSERT_NE(scheme_end, std::string::npos);
    EXPECT_EQ(subtitle_of(widget(id)), address.substr(scheme_end + 3));
  }
}

TEST_F(AboutPageTest, NoHistoryPathMeansOlderAgentAndNoDialog) {
  open();
  for (bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "GetZplLogPath fails" : "GetZplLogPath gives \"\"");
    if (fails)
      Sim::fail("GetZplLogPath", "org.freedesktop.DBus.Error.UnknownMethod", "no such method");
    else
      Sim::set_reply("GetZplLogPath", "s", "[\"\"]");
    Sim::clear_calls();
    toasts_.clear();
    CapturedStdout out;

    click_download();

    EXPECT_EQ(Sim::calls("GetZplLogPath").size(), 1u);
    EXPECT_EQ(toasts_, std::vector<std::string>{"Agent doesn't expose a log path (older agent?)."});
    EXPECT_EQ(dialogs_, 0);
    EXPECT_EQ(out.text().find(log::target::kAbout), std::string::npos);
  }
}

TEST_F(AboutPageTest, MissingHistoryFileOpensNoDialog) {
  history_at(dir_ / "not-yet.jsonl");
  open();

  click_download();

  EXPECT_EQ(toasts_, std::vector<std::string>{"No ZPL printed yet — nothing to download."});
  EXPECT_EQ(dialogs_, 0);
}

TEST_F(AboutPageTest, SavesAnExactCopyAndSaysHowManyBytes) {
  std::string bytes(2048, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>(i * 7);
  write_all(dir_ / "history.jsonl", bytes);
  history_at(dir_ / "history.jsonl");
  open();
  const std::string name_before = about::history_file_name(std::chrono::system_clock::now());

  click_download();

  const std::string name_after = about::history_file_name(std::chrono::system_clock::now());
  EXPECT_TRUE(waited_) << "the button waits for the agent's answer";
  ASSERT_EQ(dialogs_, 1);
  EXPECT_EQ(dialog_title_, "Save ZPL history");
  EXPECT_EQ(dialog_parent_, GTK_WINDOW(window_));
  EXPECT_TRUE(dialog_name_ == name_before || dialog_name_ == name_after) << dialog_name_;
  EXPECT_TRUE(toasts_.empty()); // nothing until the user answers

  const fs::path destination = dir_ / "saved.jsonl";
  answer(chosen(g_file_new_for_path(destination.c_str())));

  EXPECT_TRUE(waited_) << "the button waits for the copy";
  EXPECT_EQ(toasts_, std::vector<std::string>{"Saved 2048 bytes to " + destination.string()});
  EXPECT_EQ(read_all(destination), bytes);

  // The next save asks the agent again and replaces the earlier copy.
  write_all(dir_ / "rotated.jsonl", "{}\n");
  history_at(dir_ / "rotated.jsonl");
  toasts_.clear();
  click_download();
  answer(chosen(g_file_new_for_path(destination.c_str())));
  EXPECT_EQ(toasts_, std::vector<std::string>{"Saved 3 bytes to " + destination.string()});
  EXPECT_EQ(read_all(destination), "{}\n");
}

TEST_F(AboutPageTest, DialogOutcomesOtherThanACopy) {
  write_all(dir_ / "history.jsonl", "{\"job\":1}\n");
  history_at(dir_ / "history.jsonl");
  open();
  fs::create_directory(dir_ / "a-directory");

  SaveChoice dismissed;
  SaveChoice failed;
  failed.outcome = SaveChoice::Outcome::Failed;
  failed.message = "portal <gone> & away";
  struct Case {
    const char* name;
    SaveChoice choice;
    std::vector<std::string> toasts;
    std::string logged; // empty: nothing from this page
  };
  const std::string is_a_directory = std::strerror(EISDIR);
  Case cases[] = {
      {"dismissed", dismissed, {}, ""},
      {"dialog failed",
       failed,
       {"Save cancelled: portal <gone> & away"},
       warning("FileDialog.save: portal <gone> & away")},
      {"no local path",
       chosen(g_file_new_for_uri("http://example.org/saved.jsonl")),
       {"Couldn't resolve destination path."},
       ""},
      {"copy failed",
       chosen(g_file_new_for_path((dir_ / "a-directory").c_str())),
       {"Could not save log: " + is_a_directory},
       warning("copy zpl-history: " + is_a_directory)},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    toasts_.clear();
    click_download();
    CapturedStdout out;
    answer(std::move(c.choice));
    const std::string log = out.text();

    EXPECT_EQ(toasts_, c.toasts);
    if (c.logged.empty()) {
      EXPECT_EQ(log.find(log::target::kAbout), std::string::npos) << log;
    } else {
      EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    }
  }
  EXPECT_TRUE(fs::is_empty(dir_ / "a-directory"));
  EXPECT_EQ(read_all(dir_ / "history.jsonl"), "{\"job\":1}\n");
}

TEST_F(AboutPageTest, LinkRowsOpenTheirAddress) {
  const fs::path fake_log = dir_ / "fake.log";
  ScopedEnv log_to("VEXL_FAKE_LOG", fake_log.string());
  open();
  for (auto [id, address] : {std::pair{"downloads_row", VEXL_DOWNLOADS_URL},
                             std::pair{"protocol_row", VEXL_PROTOCOL_URL}}) {
    SCOPED_TRACE(id);
    g_signal_emit_by_name(widget(id), "activated");
    EXPECT_TRUE(pump_until([&] { return read_all(fake_log).find(address) != std::string::npos; }))
        << read_all(fake_log);
  }
  EXPECT_TRUE(toasts_.empty());
}

TEST_F(AboutPageTest, WithoutXdgOpenOnlyAWarning) {
  const fs::path empty_bin = dir_ / "bin";
  fs::create_directory(empty_bin);
  open();
  ScopedEnv path("PATH", empty_bin.string());
  CapturedStdout out;

  g_signal_emit_by_name(widget("downloads_row"), "activated");
  pump_pending();
  const std::string log = out.text();

  EXPECT_NE(log.find(warning(std::string("xdg-open ") + VEXL_DOWNLOADS_URL + ": " +
                             std::strerror(ENOENT))),
            std::string::npos)
      << log;
  EXPECT_TRUE(toasts_.empty());
}

} // namespace
} // namespace vexl::test
