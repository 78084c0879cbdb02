// SPDX-License-Identifier: GPL-3.0-or-later
// The Status page against the simulated agent.
#include "about/page.hpp"
#include "harness.hpp"
#include "waiting.hpp"

#include "base/display_text.hpp"
#include "compat/compat.hpp"
#include "settings/page.hpp"

#include <adwaita.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vexl::test {
namespace {

// D-Bus error name the simulator is told to fail calls with.
constexpr const char* kAgentError = "com.brevalt.BrowserAgent1.Error.Internal";
// Exact command line the fake systemctl is expected to record when a restart falls back to
// starting the service.
constexpr const char* kSystemctlLine =
    "systemctl --user start --no-block brevalt-browser-linux.service";

// The template child `id` of a Status page.
GtkWidget* child_of(GtkWidget* page, const char* id) {
  // Looks the id up through the settings page's class template, so it only finds children declared
  // in that template.
  return GTK_WIDGET(gtk_widget_get_template_child(page, VEXL_TYPE_SETTINGS_PAGE, id));
}

std::string icon_of(GtkWidget* page, const char* image_id) {
  // Icon name currently set on the template image `image_id`, as a std::string so tests can
  // compare it directly.
  return text_of(gtk_image_get_icon_name(GTK_IMAGE(child_of(page, image_id))));
}

// Runs on the main window. VEXL_FAKE_LOG must be set by the test runner; that file is deleted
// before each test so runs logged by earlier tests are not left in it.
class SettingsPageTest : public WindowFixture {
protected:
  void SetUp() override {
    WindowFixture::SetUp();
    ASSERT_NE(g_getenv("VEXL_FAKE_LOG"), nullptr) << "run the widget tests through tools/test";
    std::remove(g_getenv("VEXL_FAKE_LOG"));
  }
  void TearDown() override {
    // One test sets FAKE_SYSTEMCTL_EXIT; unsetting it here keeps that failing exit status from
    // reaching later tests.
    g_unsetenv("FAKE_SYSTEMCTL_EXIT");
    WindowFixture::TearDown();
  }

  GtkWidget* status() { return page("status"); }
  GtkWidget* child(const char* id) { return child_of(status(), id); }
  std::string subtitle(const char* row_id) { return subtitle_of(find_by_id(status(), row_id)); }
  std::string icon(const char* image_id) { return icon_of(status(), image_id); }
  GtkWidget* autostart() { return child("autostart_row"); }
  bool switch_on() { return compat::switch_row_get_active(autostart()); }
  GtkWidget* restart_button() { return child("restart_button"); }

  // Opens the window and waits until the Status page shows the agent's
  // answers, and until the About page, which fills last, has had its own
  // GetVersion answered: the tests count the Status page's calls.
  void open() {
    open_window();
    settle();
    // Refreshes are awaited for both pages; without waiting for the About page, its GetVersion
    // could land in a Status test's call counts.
    ASSERT_TRUE(pump_until(
        [&] { return !vexl_about_page_is_refreshing(VEXL_ABOUT_PAGE(page("about"))); }));
  }
  void settle() {
    // Returns once the Status page's refresh flag clears, and fails the test if it does not clear
    // within pump_until's default bound.
    ASSERT_TRUE(pump_until(
        [&] { return !vexl_settings_page_is_refreshing(VEXL_SETTINGS_PAGE(status())); }));
  }
  void refresh() {
    vexl_page_refresh(VEXL_PAGE(status()));
    settle();
  }
  // As the user does it: activating the row flips its switch.
  void toggle_autostart() { adw_action_row_activate(ADW_ACTION_ROW(autostart())); }
  // Emits "clicked" directly, so the handler runs at once without going through pointer input.
  void click_restart() { g_signal_emit_by_name(restart_button(), "clicked"); }
  // Clicks Restart and waits for its outcome.
  void restart() {
    // The toast count is taken before the click, so the wait is for a new toast and not one
    // already shown.
    const std::size_t before = toasts_.size();
    click_restart();
    ASSERT_TRUE(pump_until([&] { return toasts_.size() > before; }));
  }

  // Runs `action` and returns what it logged.
  template <class F> static std::string logged_by(F&& action) {
    ::testing::internal::CaptureStdout();
    // Anything the action logs to stdout is captured and returned as one string.
    action();
    return ::testing::internal::GetCapturedStdout();
  }
};

TEST_F(SettingsPageTest, RunningAgentWithBothListenersBound) {
  open();
  EXPECT_EQ(subtitle("version_row"), "2.6.0");
  EXPECT_EQ(subtitle("agent_status_row"), "Connected");
  EXPECT_EQ(icon("agent_status_icon"), "emblem-ok-symbolic");
  EXPECT_EQ(subtitle("http_row"), "http://127.0.0.1:9100");
  EXPECT_EQ(icon("http_status_icon"), "emblem-ok-symbolic");
  EXPECT_EQ(subtitle("https_row"), "https://127.0.0.1:9101");
  EXPECT_EQ(icon("https_status_icon"), "emblem-ok-symbolic");
  EXPECT_TRUE(switch_on());
  EXPECT_TRUE(gtk_widget_get_sensitive(autostart()));
  EXPECT_TRUE(toasts_.empty());
}

TEST_F(SettingsPageTest, StoppedAgentShowsStartCommandAndKeepsTheSwitch) {
  open();
  ASSERT_TRUE(switch_on());
  // The agent stops after a first full refresh, so the page has already read the switch as on.
  Sim::stop();

  const std::string log = logged_by([&] { refresh(); });
  EXPECT_EQ(subtitle("version_row"), "—");
  EXPECT_EQ(subtitle("agent_status_row"),
            "Agent not running. Start: systemctl --user start brevalt-browser-linux");
  EXPECT_EQ(icon("agent_status_icon"), "dialog-warning-symbolic");
  EXPECT_EQ(subtitle("http_row"), "http://127.0.0.1:9100");
  // With the agent gone, the listener icons go back to the loading icon while the address rows
  // still show their texts.
  EXPECT_EQ(icon("http_status_icon"), "content-loading-symbolic");
  EXPECT_EQ(subtitle("https_row"), "https://127.0.0.1:9101");
  EXPECT_EQ(icon("https_status_icon"), "content-loading-symbolic");
  // The switch keeps the state from the last successful read when the agent cannot be reached.
  EXPECT_TRUE(switch_on());
  EXPECT_TRUE(gtk_widget_get_sensitive(autostart()));
  // The warning names GetVersion as the failing step, followed by a D-Bus error as its cause.
  EXPECT_NE(log.find(" WARN brevalt_browser_linux_ui::settings: agent unreachable: GetVersion\n"
                     "\nCaused by:\n    org.freedesktop.DBus.Error."),
            std::string::npos)
      << log;
  EXPECT_TRUE(toasts_.empty());
}

TEST_F(SettingsPageTest, WindowOpensWithAgentStopped) {
  Sim::stop();
  open();
  EXPECT_EQ(subtitle("version_row"), "—");
  EXPECT_EQ(icon("agent_status_icon"), "dialog-warning-symbolic");
  EXPECT_EQ(icon("http_status_icon"), "content-loading-symbolic");
  EXPECT_EQ(icon("https_status_icon"), "content-loading-symbolic");
  // Nothing was read: the switch shows its initial state.
  EXPECT_FALSE(switch_on());
  EXPECT_TRUE(gtk_widget_get_sensitive(autostart()));
}

TEST_F(SettingsPageTest, UnboundListenersAsReported) {
  constexpr const char* kOk = "emblem-ok-symbolic";
  constexpr const char* kFailed = "dialog-error-symbolic";
  // health_json is the GetAgentHealth reply, typed bssbss: for HTTP and then HTTPS, a bound flag,
  // an address and an error text.
  struct Case {
    const char* health_json;
    const char* http;
    const char* http_icon;
    const char* https;
    const char* https_icon;
  };
  // An empty address falls back to the default port (9101 in the first case, 9100 in the third)
  // and an empty error reads "not bound"; markup in address or error stays literal.
  const Case cases[] = {
      {R"([true,"127.0.0.1:9100","",false,"",""])", "http://127.0.0.1:9100", kOk,
       "FAILED on 127.0.0.1:9101 — not bound", kFailed},
      {R"([true,"127.0.0.1:9100","",false,"[::1]:9101 & <b>x</b>","cert <i>missing</i> & \"old\""])",
       "http://127.0.0.1:9100", kOk,
       "FAILED on [::1]:9101 & <b>x</b> — cert <i>missing</i> & \"old\"", kFailed},
      {R"([false,"","bind: <denied> &amp;",true,"0.0.0.0:8443",""])",
       "FAILED on 127.0.0.1:9100 — bind: <denied> &amp;", kFailed, "https://0.0.0.0:8443", kOk},
  };
  open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.health_json);
    // Each case replaces the reply before refreshing, so every case is read afresh from the agent.
    Sim::set_reply("GetAgentHealth", "bssbss", c.health_json);
    refresh();
    EXPECT_EQ(subtitle("http_row"), c.http);
    EXPECT_EQ(icon("http_status_icon"), c.http_icon);
    EXPECT_EQ(subtitle("https_row"), c.https);
    EXPECT_EQ(icon("https_status_icon"), c.https_icon);
  }
}

TEST_F(SettingsPageTest, AgentTextsAreShownLiterally) {
  const std::string version = "2.7 <b>beta</b> & co";
  // The expected row joins the reported address "a&b <i>:9101" and error "<span>E</span> &lt;"
  // into the FAILED text without escaping or parsing either.
  const std::string https = "FAILED on a&b <i>:9101 — <span>E</span> &lt;";
  Sim::set_reply("GetVersion", "s", R"(["2.7 <b>beta</b> & co"])");
  Sim::set_reply("GetAgentHealth", "bssbss",
                 R"([true,"127.0.0.1:9100","",false,"a&b <i>:9101","<span>E</span> &lt;"])");
  open();
  ASSERT_EQ(subtitle("version_row"), version);
  ASSERT_EQ(subtitle("https_row"), https);
  // The label on screen carries the same characters, not parsed as markup.
  for (const auto& [row, text] :
       {std::pair{"version_row", version}, std::pair{"https_row", https}}) {
    SCOPED_TRACE(row);
    // The label is found by its raw label string; use_markup being off and get_text matching it
    // prove no markup was applied.
    GtkWidget* label = find_child(child(row), [&](GtkWidget* w) {
      return GTK_IS_LABEL(w) && text == text_of(gtk_label_get_label(GTK_LABEL(w)));
    });
    ASSERT_NE(label, nullptr);
    EXPECT_FALSE(gtk_label_get_use_markup(GTK_LABEL(label)));
    EXPECT_EQ(text_of(gtk_label_get_text(GTK_LABEL(label))), text);
  }
}

// A long text wraps whole within its bound: the row may end it in "…" only
// after more lines than a bounded text fills, so nothing of it is cut.
TEST_F(SettingsPageTest, ALongAgentTextWrapsWholeWithinItsBound) {
  std::string version;
  // Builds a version string of at least 1 MiB (1 << 20 = 1048576 bytes) from repeated words.
  while (version.size() < (1u << 20))
    version += "version word ";
  Sim::set_reply("GetVersion", "s", "[\"" + version + "\"]");
  open();
  const std::string shown = subtitle("version_row");
  // The subtitle is bounded to exactly text::kRowChars characters, counted as UTF-8 characters,
  // not bytes.
  ASSERT_EQ(g_utf8_strlen(shown.c_str(), -1), glong(text::kRowChars));
  GtkWidget* label = find_child(child("version_row"), [&](GtkWidget* w) {
    return GTK_IS_LABEL(w) && shown == text_of(gtk_label_get_label(GTK_LABEL(w)));
  });
  ASSERT_NE(label, nullptr);
  // The label needs a real width before its layout reflects wrapping; pump_pending then lets the
  // layout settle.
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_width(label) > 0; }));
  pump_pending();
  PangoLayout* layout = gtk_label_get_layout(GTK_LABEL(label));
  // More than two lines and no ellipsis show the bounded text wraps whole rather than being cut.
  EXPECT_GT(pango_layout_get_line_count(layout), 2);
  EXPECT_FALSE(pango_layout_is_ellipsized(layout));
}

TEST_F(SettingsPageTest, AutostartStatesSetTheSwitchWithoutSendingAnything) {
  struct Case {
    const char* state;
    bool active;
    bool sensitive;
  };
  // "unsupported" turns the switch off and insensitive; only the exact "enabled" turns it on, so
  // "Enabled" and "masked" leave it off but sensitive; the second "enabled" checks it comes back
  // on after "disabled".
  const Case cases[] = {
      {"unsupported", false, false}, {"enabled", true, true},  {"disabled", false, true},
      {"enabled", true, true},       {"Enabled", false, true}, {"masked", false, true},
  };
  open();
  // Calls made while opening are cleared, so the SetAutostart check covers only these refreshes.
  Sim::clear_calls();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    Sim::set_reply("GetAutostartState", "s", std::string("[\"") + c.state + "\"]");
    refresh();
    EXPECT_EQ(switch_on(), c.active);
    EXPECT_EQ(gtk_widget_get_sensitive(autostart()), c.sensitive);
  }
  // Setting the switch from a read state must not be taken as a user change and sent back to the
  // agent.
  EXPECT_TRUE(Sim::calls("SetAutostart").empty());
  EXPECT_TRUE(toasts_.empty());
}

TEST_F(SettingsPageTest, FailedStateReadKeepsTheSwitch) {
  Sim::set_reply("GetAutostartState", "s", R"(["unsupported"])");
  open();
  ASSERT_FALSE(gtk_widget_get_sensitive(autostart()));
  // After the read fails, the switch keeps both values from the last good read: off and
  // insensitive.
  Sim::fail("GetAutostartState", kAgentError, "boom");
  refresh();
  EXPECT_FALSE(switch_on());
  EXPECT_FALSE(gtk_widget_get_sensitive(autostart()));
  EXPECT_TRUE(toasts_.empty());
}

TEST_F(SettingsPageTest, TogglingChangesAutostart) {
  open();
  ASSERT_TRUE(switch_on());
  Sim::clear_calls();

  // The switch starts on, so the first toggle sends false and the second sends true.
  toggle_autostart();
  ASSERT_TRUE(pump_until([&] { return !toasts_.empty(); }));
  EXPECT_FALSE(switch_on());
  EXPECT_EQ(toasts_, std::vector<std::string>{"Auto-start disabled"});

  toggle_autostart();
  ASSERT_TRUE(pump_until([&] { return toasts_.size() == 2; }));
  EXPECT_TRUE(switch_on());
  EXPECT_EQ(toasts_.back(), "Auto-start enabled");

  const auto calls = Sim::calls("SetAutostart");
  ASSERT_EQ(calls.size(), 2u);
  // Calls are recorded in order, each with its argument in printed form.
  EXPECT_EQ(calls[0].args, std::vector<std::string>{"false"});
  EXPECT_EQ(calls[1].args, std::vector<std::string>{"true"});
}

TEST_F(SettingsPageTest, FailedToggleMakesOneCallAndPutsTheSwitchBack) {
  Sim::set_reply("GetAutostartState", "s", R"(["disabled"])");
  Sim::fail("SetAutostart", kAgentError, "not allowed");
  open();
  ASSERT_FALSE(switch_on());
  Sim::clear_calls();

  const std::string log = logged_by([&] {
    toggle_autostart();
    // The row flips the switch on at once; the wait is for the failure to turn it back off.
    pump_until([&] { return !switch_on(); });
    pump_pending();
  });
  // Only one toast and one call: a failed change is neither retried nor reported twice.
  EXPECT_EQ(toasts_, std::vector<std::string>{"Could not change auto-start: SetAutostart"});
  EXPECT_FALSE(switch_on());
  const auto calls = Sim::calls("SetAutostart");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args, std::vector<std::string>{"true"});
  // The error log names the requested value, the failing method, and the agent's error as its
  // cause.
  EXPECT_NE(log.find("ERROR brevalt_browser_linux_ui::settings: set_autostart(true): SetAutostart\n"
                     "\nCaused by:\n    com.brevalt.BrowserAgent1.Error.Internal: not allowed\n"),
            std::string::npos)
      << log;
}

TEST_F(SettingsPageTest, ClosedConnectionFailsAsAgentProxy) {
  open();
  ASSERT_TRUE(switch_on());
  // Closing the connection after a full refresh makes every later call from the page fail before
  // reaching the bus.
  g_dbus_connection_close_sync(agent_->connection(), nullptr, nullptr);
  Sim::clear_calls();

  toggle_autostart();
  // The toggle turns the switch off; the failure puts it back on.
  EXPECT_TRUE(pump_until([&] { return switch_on(); }));
  pump_pending();
  EXPECT_EQ(toasts_, std::vector<std::string>{"Could not change auto-start: agent proxy"});

  const std::string log = logged_by([&] {
    click_restart();
    pump_until([&] { return toasts_.size() == 2; });
  });
  EXPECT_EQ(toasts_.back(), "Could not restart agent: agent proxy");
  // The restart button stays insensitive after this failure.
  EXPECT_FALSE(gtk_widget_get_sensitive(restart_button()));
  EXPECT_NE(log.find("ERROR brevalt_browser_linux_ui::settings: request_restart: agent proxy\n"),
            std::string::npos)
      << log;
  // No fallback and nothing on the bus. Dimension workers of the printer
  // pages, on connections of their own, may still be querying.
  EXPECT_TRUE(fake_runs("systemctl").empty());
  // Only the printer pages' workers, on their own connections, may still call the agent.
  for (const auto& call : Sim::calls())
    EXPECT_TRUE(call.method == "GetPrinterDpi" || call.method == "GetPrinterDimensions" ||
                call.method == "GetMediaSize" || call.method == "GetPrinterStatus")
        << call.method;
}

TEST_F(SettingsPageTest, RestartPausesTheButtonAndRefreshesFirst) {
  open();
  Sim::clear_calls();

  click_restart();
  // The button shows it is waiting as soon as it is clicked.
  EXPECT_TRUE(shows_waiting(restart_button()));
  EXPECT_TRUE(toasts_.empty()); // nothing before the agent answers
  ASSERT_TRUE(pump_until([&] { return !toasts_.empty(); }));
  EXPECT_FALSE(gtk_widget_get_sensitive(restart_button()));
  EXPECT_FALSE(spinner_turns_before(restart_button()));
  EXPECT_EQ(toasts_, std::vector<std::string>{"Restarting agent…"});
  EXPECT_EQ(Sim::calls("RequestRestart").size(), 1u);
  EXPECT_TRUE(fake_runs("systemctl").empty());

  // The refresh comes while the button is still paused, then the button returns.
  ASSERT_TRUE(pump_until([] { return !Sim::calls("GetAgentHealth").empty(); }, 4s));
  EXPECT_FALSE(gtk_widget_get_sensitive(restart_button()));
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_sensitive(restart_button()); }, 4s));
  EXPECT_EQ(Sim::calls("RequestRestart").size(), 1u);
}

// An agent that finishes a print before it answers: the answer after 6 s is
// still a success, the button waits for it, and a second click sends nothing.
TEST_F(SettingsPageTest, RestartAnsweredLateIsASuccessAndIsAskedOnce) {
  // The simulator holds its answer to RequestRestart for 6000 ms.
  Sim::delay("RequestRestart", 6000);
  open();
  Sim::clear_calls();

  click_restart();
  ASSERT_TRUE(pump_until([] { return !Sim::calls("RequestRestart").empty(); }));
  EXPECT_TRUE(shows_waiting(restart_button()));
  // A second click while waiting; the next second of pumping shows no new call and no toast.
  click_restart();
  pump_until([] { return false; }, 1s);
  EXPECT_TRUE(shows_waiting(restart_button()));
  EXPECT_TRUE(toasts_.empty());

  // Ten seconds covers what is left of the 6 s delay.
  ASSERT_TRUE(pump_until([&] { return !toasts_.empty(); }, 10s));
  EXPECT_EQ(toasts_, std::vector<std::string>{"Restarting agent…"});
  EXPECT_EQ(Sim::calls("RequestRestart").size(), 1u);
  EXPECT_TRUE(fake_runs("systemctl").empty());
  EXPECT_FALSE(spinner_turns_before(restart_button()));
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_sensitive(restart_button()); }, 4s));
}

TEST_F(SettingsPageTest, FailedRestartRequestFallsBackToSystemctl) {
  Sim::fail("RequestRestart", kAgentError, "busy");
  open();

  const std::string log = logged_by([&] { restart(); });
  EXPECT_EQ(toasts_, std::vector<std::string>{"Restarting agent…"});
  // The fallback runs systemctl once with the exact command line, and the failed request alone is
  // not logged as an error.
  EXPECT_EQ(fake_runs("systemctl"), std::vector<std::string>{kSystemctlLine});
  EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
  EXPECT_FALSE(gtk_widget_get_sensitive(restart_button()));
}

TEST_F(SettingsPageTest, RestartAndFallbackBothFailing) {
  Sim::fail("RequestRestart", kAgentError, "busy");
  // The fake systemctl exits with status 5, so the fallback fails as well.
  g_setenv("FAKE_SYSTEMCTL_EXIT", "5", TRUE);
  open();

  const std::string log = logged_by([&] { restart(); });
  // The toast carries the outermost context; the log below shows the systemctl exit status as its
  // cause.
  EXPECT_EQ(toasts_,
            std::vector<std::string>{
                "Could not restart agent: RequestRestart fell through to systemctl start"});
  EXPECT_EQ(fake_runs("systemctl"), std::vector<std::string>{kSystemctlLine});
  EXPECT_NE(log.find("ERROR brevalt_browser_linux_ui::settings: request_restart: RequestRestart "
                     "fell through to systemctl start\n\nCaused by:\n"
                     "    systemctl exited with exit status: 5\n"),
            std::string::npos)
      << log;
}

TEST_F(SettingsPageTest, ClosingTheWindowBeforeTheRestartTimersIsHarmless) {
  open();
  restart();
  GtkWidget* watched = status();
  // The weak pointer is set to null when the page is finalized, which shows the window released
  // it.
  g_object_add_weak_pointer(G_OBJECT(watched), reinterpret_cast<gpointer*>(&watched));
  gtk_window_destroy(GTK_WINDOW(window_));
  window_ = nullptr;
  pump_pending();
  ASSERT_EQ(watched, nullptr) << "the page outlived its window";
  Sim::clear_calls();

  // Wait past both timers; had either kept the page alive, the refresh would call the agent.
  bool due = false;
  // G_PRIORITY_LOW lets default-priority sources due at the same time run before the flag is set.
  g_timeout_add_seconds_full(
      G_PRIORITY_LOW, 3,
      [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &due, nullptr);
  ASSERT_TRUE(pump_until([&] { return due; }, 5s));
  pump_pending();
  // No GetAgentHealth call means neither timer refreshed the destroyed page.
  EXPECT_TRUE(Sim::calls("GetAgentHealth").empty());
}

// The page goes while its refresh waits: the answer arrives and nothing
// touches the page, nor does the refresh go on to its next call.
TEST_F(SettingsPageTest, APageGoneWhileItsRefreshWaitsIsNeverTouched) {
  open();
  // A 500 ms delay keeps the refresh waiting on GetVersion while the window is destroyed.
  Sim::delay("GetVersion", 500);
  Sim::clear_calls();
  vexl_page_refresh(VEXL_PAGE(status()));
  ASSERT_TRUE(vexl_settings_page_is_refreshing(VEXL_SETTINGS_PAGE(status())));
  GtkWidget* watched = status();
  g_object_add_weak_pointer(G_OBJECT(watched), reinterpret_cast<gpointer*>(&watched));
  gtk_window_destroy(GTK_WINDOW(window_));
  window_ = nullptr;
  ASSERT_TRUE(pump_until([&] { return watched == nullptr; })) << "the page outlived its window";

  pump_until([] { return false; }, 1s); // past the answer
  // GetVersion was sent once and GetAgentHealth never, so the refresh stopped at the answer it was
  // waiting for.
  EXPECT_EQ(Sim::calls("GetVersion").size(), 1u);
  EXPECT_TRUE(Sim::calls("GetAgentHealth").empty());
}

// A newer refresh supersedes an older, slower one: the older one's answer,
// arriving last, never lands over what the newer one showed.
TEST_F(SettingsPageTest, ANewerRefreshSupersedesAnOlderSlowerOne) {
  open();
  Sim::clear_calls();
  // The older refresh waits 1000 ms for GetVersion; the delay is removed before the newer one
  // starts.
  Sim::delay("GetVersion", 1000);
  vexl_page_refresh(VEXL_PAGE(status())); // the older one
  ASSERT_TRUE(pump_until([] { return !Sim::calls("GetVersion").empty(); }));
  Sim::delay("GetVersion", 0);
  refresh(); // the newer one
  EXPECT_EQ(subtitle("version_row"), "2.6.0");
  // What the agent says when the older call's answer finally leaves it.
  Sim::set_reply("GetVersion", "s", R"(["9.9-stale"])");
  // 1500 ms covers the remaining delay; if the older answer were applied, the row would read
  // "9.9-stale".
  pump_until([] { return false; }, 1500ms);

  EXPECT_EQ(Sim::calls("GetVersion").size(), 2u);
  EXPECT_EQ(subtitle("version_row"), "2.6.0");
  EXPECT_EQ(Sim::calls("GetAgentHealth").size(), 1u); // the older one stopped there
  EXPECT_FALSE(vexl_settings_page_is_refreshing(VEXL_SETTINGS_PAGE(status())));
}

// A hung GetAgentHealth holds only the refresh: other calls answer meanwhile,
// and at its bound the listeners show as unknown and the refresh goes on.
TEST_F(SettingsPageTest, AHungHealthCallHoldsOnlyTheRefreshUntilItsBound) {
  open();
  // GetAgentHealth gets no answer, so only the page's query bound ends the wait.
  Sim::hang("GetAgentHealth");
  Sim::clear_calls();
  const std::string log = logged_by([&] {
    vexl_page_refresh(VEXL_PAGE(status()));
    ASSERT_TRUE(pump_until([] { return !Sim::calls("GetAgentHealth").empty(); }));
    // The toggle is sent and answered while the refresh is still held on the health call.
    toggle_autostart();
    ASSERT_TRUE(pump_until([&] { return !toasts_.empty(); }));
    EXPECT_EQ(toasts_, std::vector<std::string>{"Auto-start disabled"});
    EXPECT_TRUE(vexl_settings_page_is_refreshing(VEXL_SETTINGS_PAGE(status())));
    // GetAutostartState comes after the health call in a refresh, so it has not been asked yet.
    EXPECT_TRUE(Sim::calls("GetAutostartState").empty());
    // The refresh must end within the query bound plus 2 s of slack.
    ASSERT_TRUE(
        pump_until([&] { return !vexl_settings_page_is_refreshing(VEXL_SETTINGS_PAGE(status())); },
                   vexl::dbus::bound::kQuery + 2s));
  });
  EXPECT_EQ(icon("http_status_icon"), "content-loading-symbolic");
  EXPECT_EQ(icon("https_status_icon"), "content-loading-symbolic");
  // The connection row still reads Connected, because GetVersion was answered before the health
  // call hung.
  EXPECT_EQ(subtitle("agent_status_row"), "Connected");
  EXPECT_EQ(Sim::calls("GetAutostartState").size(), 1u);
  EXPECT_FALSE(switch_on()); // read after the change went through
  // A health call that runs into its bound is not logged as an error.
  EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
}

// A page outside the main window, before it is wired.
class SettingsPageUnwiredTest : public ::testing::Test {
protected:
  void SetUp() override {
    // ref_sink takes the floating reference, so the test owns the page and TearDown's unref frees
    // it.
    page_ = GTK_WIDGET(g_object_ref_sink(g_object_new(VEXL_TYPE_SETTINGS_PAGE, nullptr)));
  }
  void TearDown() override { g_object_unref(page_); }
  GtkWidget* page_ = nullptr;
};

TEST_F(SettingsPageUnwiredTest, TemplateAsBuilt) {
  EXPECT_EQ(text_of(adw_preferences_page_get_title(ADW_PREFERENCES_PAGE(page_))), "Settings");

  struct Row {
    const char* id;
    const char* title;
    const char* subtitle;
    bool property_style;
  };
  // Value rows carry the "property" style; the autostart, status and restart rows do not.
  const Row rows[] = {
      {"autostart_row", "Start automatically on login", "Managed via systemd user service", false},
      {"version_row", "Version", "—", true},
      {"http_row", "HTTP listener", "—", true},
      {"https_row", "HTTPS listener", "—", true},
      {"agent_status_row", "Connection to agent", "Checking…", false},
      {"restart_row", "Restart agent",
       "Reload the local print service. Use this if a listener failed to bind.", false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.id);
    GtkWidget* row = find_by_id(page_, r.id);
    ASSERT_TRUE(row != nullptr && ADW_IS_ACTION_ROW(row));
    EXPECT_EQ(text_of(adw_preferences_row_get_title(ADW_PREFERENCES_ROW(row))), r.title);
    EXPECT_EQ(subtitle_of(find_by_id(page_, r.id)), r.subtitle);
    EXPECT_EQ(gtk_widget_has_css_class(row, "property"), r.property_style);
  }
  // The autostart row must be a switch row, checked through the compat wrapper's type.
  EXPECT_TRUE(
      g_type_is_a(G_OBJECT_TYPE(child_of(page_, "autostart_row")), compat::switch_row_get_type()));

  for (const char* image : {"http_status_icon", "https_status_icon", "agent_status_icon"}) {
    SCOPED_TRACE(image);
    // Each status image starts with the loading icon and is centred vertically.
    EXPECT_EQ(icon_of(page_, image), "content-loading-symbolic");
    EXPECT_EQ(gtk_widget_get_valign(child_of(page_, image)), GTK_ALIGN_CENTER);
  }

  GtkWidget* button = child_of(page_, "restart_button");
  EXPECT_EQ(text_of(gtk_button_get_label(GTK_BUTTON(button))), "Restart");
  EXPECT_TRUE(gtk_widget_has_css_class(button, "destructive-action"));
  EXPECT_EQ(gtk_widget_get_valign(button), GTK_ALIGN_CENTER);

  struct Group {
    const char* title;
    const char* description;
    const char* first_row;
  };
  // Each group is found as the preferences-group ancestor of its first row; the Status group has
  // an empty description.
  const Group groups[] = {
      {"Auto-start", "When on, the agent runs every time you log in.", "autostart_row"},
      {"Agent", "Information about the local print agent.", "version_row"},
      {"Status", "", "agent_status_row"},
  };
  for (const auto& g : groups) {
    SCOPED_TRACE(g.title);
    GtkWidget* group =
        gtk_widget_get_ancestor(find_by_id(page_, g.first_row), ADW_TYPE_PREFERENCES_GROUP);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(text_of(adw_preferences_group_get_title(ADW_PREFERENCES_GROUP(group))), g.title);
    EXPECT_EQ(text_of(adw_preferences_group_get_description(ADW_PREFERENCES_GROUP(group))),
              g.description);
  }
  GtkWidget* status_group = find_by_id(page_, "status_group");
  ASSERT_NE(status_group, nullptr);
  // The connection row and the restart row share the status_group group, and the restart button
  // sits inside the restart row.
  EXPECT_EQ(
      gtk_widget_get_ancestor(find_by_id(page_, "agent_status_row"), ADW_TYPE_PREFERENCES_GROUP),
      status_group);
  EXPECT_EQ(gtk_widget_get_ancestor(find_by_id(page_, "restart_row"), ADW_TYPE_PREFERENCES_GROUP),
            status_group);
  EXPECT_EQ(gtk_widget_get_ancestor(child_of(page_, "restart_button"), ADW_TYPE_ACTION_ROW),
            find_by_id(page_, "restart_row"));
}

TEST_F(SettingsPageUnwiredTest, DoesNothingWithoutAnAgent) {
  Sim::start();
  Sim::reset();
  // Wired without an agent: the handlers are connected but have nothing to call.
  vexl_page_wire(VEXL_PAGE(page_), {});
  vexl_page_refresh(VEXL_PAGE(page_));
  // The switch is set directly; with no agent it stays on and no call follows.
  compat::switch_row_set_active(child_of(page_, "autostart_row"), true);
  g_signal_emit_by_name(child_of(page_, "restart_button"), "clicked");
  pump_pending();

  EXPECT_EQ(subtitle_of(find_by_id(page_, "version_row")), "—");
  EXPECT_EQ(subtitle_of(find_by_id(page_, "agent_status_row")), "Checking…");
  EXPECT_EQ(icon_of(page_, "agent_status_icon"), "content-loading-symbolic");
  EXPECT_TRUE(compat::switch_row_get_active(child_of(page_, "autostart_row")));
  // The restart button stays sensitive because no restart was started.
  EXPECT_TRUE(gtk_widget_get_sensitive(child_of(page_, "restart_button")));
  EXPECT_TRUE(Sim::calls().empty());
}

TEST_F(SettingsPageUnwiredTest, KeepsTheFirstAgentItIsGiven) {
  Sim::start();
  Sim::reset();
  auto first = connect_agent();
  auto second = connect_agent();
  // The second connection is closed, so the rows could only read "2.6.0" and Connected if the page
  // kept the first.
  g_dbus_connection_close_sync(second->connection(), nullptr, nullptr);
  vexl_page_wire(VEXL_PAGE(page_), first);
  vexl_page_wire(VEXL_PAGE(page_), second);
  vexl_page_refresh(VEXL_PAGE(page_));
  ASSERT_TRUE(
      pump_until([&] { return !vexl_settings_page_is_refreshing(VEXL_SETTINGS_PAGE(page_)); }));
  EXPECT_EQ(subtitle_of(find_by_id(page_, "version_row")), "2.6.0");
  EXPECT_EQ(subtitle_of(find_by_id(page_, "agent_status_row")), "Connected");

  // Wiring twice connects the controls once.
  GtkWidget* row = child_of(page_, "autostart_row");
  ASSERT_TRUE(compat::switch_row_get_active(row));
  Sim::clear_calls();
  // Setting the switch off must send exactly one SetAutostart; the 200 ms wait afterwards catches
  // a second call from a handler connected twice.
  compat::switch_row_set_active(row, false);
  ASSERT_TRUE(pump_until([] { return !Sim::calls("SetAutostart").empty(); }));
  pump_until([] { return false; }, 200ms);
  EXPECT_EQ(Sim::calls("SetAutostart").size(), 1u);
}

} // namespace
} // namespace vexl::test
