// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/logic.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace vexl::settings {
namespace {

TEST(SettingsListeners, RowFromReportedHealth) {
  struct Case {
    const char* name;
    dbus::ListenerHealth health;
    Listener listener;
    RowView expected;
  };
  const Case cases[] = {
      {"http bound, usual address",
       {true, "127.0.0.1:9100", ""},
       kHttp,
       {"http://127.0.0.1:9100", "emblem-ok-symbolic"}},
      {"https bound, usual address",
       {true, "127.0.0.1:9101", ""},
       kHttps,
       {"https://127.0.0.1:9101", "emblem-ok-symbolic"}},
      {"bound elsewhere",
       {true, "0.0.0.0:8443", ""},
       kHttps,
       {"https://0.0.0.0:8443", "emblem-ok-symbolic"}},
      {"bound, no address reported",
       {true, "", ""},
       kHttp,
       {"http://127.0.0.1:9100", "emblem-ok-symbolic"}},
      {"bound, stray error text not shown",
       {true, "127.0.0.1:9100", "stale"},
       kHttp,
       {"http://127.0.0.1:9100", "emblem-ok-symbolic"}},
      {"https unbound, nothing reported",
       {false, "", ""},
       kHttps,
       {"FAILED on 127.0.0.1:9101 — not bound", "dialog-error-symbolic"}},
      {"http unbound, nothing reported",
       {false, "", ""},
       kHttp,
       {"FAILED on 127.0.0.1:9100 — not bound", "dialog-error-symbolic"}},
      {"unbound, literal address and error",
       {false, "[::1]:9101 & <b>x</b>", "bind: Address in use <&> \"quoted\""},
       kHttps,
       {"FAILED on [::1]:9101 & <b>x</b> — bind: Address in use <&> \"quoted\"",
        "dialog-error-symbolic"}},
      {"unbound, address only",
       {false, "10.0.0.2:9100", ""},
       kHttp,
       {"FAILED on 10.0.0.2:9100 — not bound", "dialog-error-symbolic"}},
      {"unbound, error only",
       {false, "", "no TLS certificate"},
       kHttps,
       {"FAILED on 127.0.0.1:9101 — no TLS certificate", "dialog-error-symbolic"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(listener_view(c.health, c.listener), c.expected);
  }
}

TEST(SettingsListeners, FailedTextSeparatesWithSpacedEmDash) {
  EXPECT_EQ(failed_text("A", "E"), "FAILED on A \u2014 E");
}

TEST(SettingsListeners, HealthFailureShowsDefaultsStillLoading) {
  const ListenersView view = listeners_view(fail(Error("boom").context("GetAgentHealth")));
  EXPECT_EQ(view.http, (RowView{"http://127.0.0.1:9100", "content-loading-symbolic"}));
  EXPECT_EQ(view.https, (RowView{"https://127.0.0.1:9101", "content-loading-symbolic"}));
}

TEST(SettingsListeners, HealthSuccessMapsEachListenerToItsOwnScheme) {
  const dbus::AgentHealth health{{true, "127.0.0.1:9100", ""}, {false, "", ""}};
  const ListenersView view = listeners_view(health);
  EXPECT_EQ(view.http, (RowView{"http://127.0.0.1:9100", "emblem-ok-symbolic"}));
  EXPECT_EQ(view.https, (RowView{"FAILED on 127.0.0.1:9101 — not bound", "dialog-error-symbolic"}));
}

TEST(SettingsConnection, VersionShownAsReceived) {
  for (const std::string version : {"2.6.0", "", "1.0 <beta> & more"}) {
    const ConnectionView view = connection_view(version);
    EXPECT_EQ(view.version, version);
    EXPECT_EQ(view.status, (RowView{"Connected", "emblem-ok-symbolic"}));
  }
}

TEST(SettingsConnection, UnreachableShowsStartCommand) {
  const ConnectionView view = connection_view(fail(Error("no owner").context("GetVersion")));
  EXPECT_EQ(view.version, "—");
  EXPECT_EQ(view.status,
            (RowView{"Agent not running. Start: systemctl --user start brevalt-browser-linux",
                     "dialog-warning-symbolic"}));
}

TEST(SettingsAutostart, StateTexts) {
  struct Case {
    const char* state;
    AutostartView expected;
  };
  const Case cases[] = {
      {"enabled", {.sensitive = true, .active = true}},
      {"disabled", {.sensitive = true, .active = false}},
      {"unsupported", {.sensitive = false, .active = false}},
      {"Enabled", {.sensitive = true, .active = false}},
      {"ENABLED", {.sensitive = true, .active = false}},
      {"Unsupported", {.sensitive = true, .active = false}},
      {"enabled ", {.sensitive = true, .active = false}},
      {"", {.sensitive = true, .active = false}},
      {"masked", {.sensitive = true, .active = false}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(autostart_view(c.state), c.expected) << "state \"" << c.state << "\"";
}

TEST(SettingsAutostart, Toasts) {
  EXPECT_EQ(autostart_changed_toast(true), "Auto-start enabled");
  EXPECT_EQ(autostart_changed_toast(false), "Auto-start disabled");

  const Error call =
      Error("org.x.Error.NotSupported: managed by the package").context("SetAutostart");
  EXPECT_EQ(autostart_failed_toast(call), "Could not change auto-start: SetAutostart");

  const Error proxy = Error("the session bus connection is closed").context("agent proxy");
  EXPECT_EQ(autostart_failed_toast(proxy), "Could not change auto-start: agent proxy");
}

// A stand-in for starting the unit that counts how often it ran.
struct FakeStart {
  Status result;
  int runs = 0;
  Status operator()() {
    ++runs;
    return result;
  }
};

TEST(SettingsRestart, RequestAcceptedNeedsNoFallback) {
  FakeStart start{fail("must not run")};
  const Status outcome = restart_outcome({}, std::ref(start));
  EXPECT_TRUE(outcome.has_value());
  EXPECT_EQ(start.runs, 0);
  EXPECT_EQ(restart_toast(outcome), "Restarting agent…");
}

TEST(SettingsRestart, FailedRequestFallsBackToSystemd) {
  FakeStart start{{}};
  const Status outcome = restart_outcome(
      fail(Error("org.freedesktop.DBus.Error.ServiceUnknown: gone").context("RequestRestart")),
      std::ref(start));
  EXPECT_TRUE(outcome.has_value());
  EXPECT_EQ(start.runs, 1);
  EXPECT_EQ(restart_toast(outcome), "Restarting agent…");
}

TEST(SettingsRestart, BothFailingKeepsTheSystemctlErrorAsCause) {
  FakeStart start{fail("systemctl exited with exit status: 5")};
  const Status outcome =
      restart_outcome(fail(Error("org.x.Failed: no").context("RequestRestart")), std::ref(start));
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(start.runs, 1);
  EXPECT_EQ(outcome.error().chain(),
            (std::vector<std::string>{"RequestRestart fell through to systemctl start",
                                      "systemctl exited with exit status: 5"}));
  EXPECT_EQ(restart_toast(outcome),
            "Could not restart agent: RequestRestart fell through to systemctl start");
}

TEST(SettingsRestart, NoProxyMeansNoFallback) {
  FakeStart start{{}};
  const Status outcome = restart_outcome(
      fail(Error("the session bus connection is closed").context("agent proxy")), std::ref(start));
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(start.runs, 0);
  EXPECT_EQ(restart_toast(outcome), "Could not restart agent: agent proxy");
}

} // namespace
} // namespace vexl::settings
