// SPDX-License-Identifier: GPL-3.0-or-later
// The approval listener and its prompt: real signals from the simulated agent.
#include "application/application.hpp"
#include "application/prompt.hpp"
#include "compat/compat.hpp"
#include "dbus/connect.hpp"
#include "dbus_signals/listener.hpp"
#include "harness.hpp"
#include "window/window.hpp"

#include <algorithm>

using namespace vexl::test;
namespace compat = vexl::compat;

namespace {

// One application and listener for the whole suite: the listener lives as
// long as the process, as in the program.
VexlApplication* application() {
  static VexlApplication* app = [] {
    auto* created = vexl_application_new();
    g_application_set_application_id(G_APPLICATION(created), "com.brevalt.BrowserAgent.UI.Test");
    vexl_application_set_agent(created, connect_agent());
    g_application_register(G_APPLICATION(created), nullptr, nullptr);
    auto started = vexl::dbus_signals::start_listener(
        G_APPLICATION(created),
        [](GApplication* a, const vexl::dbus_signals::ApprovalRequest& request) {
          vexl::application::prompt_approval(VEXL_APPLICATION(a), request.origin);
        });
    EXPECT_TRUE(started) << started.error().one_line();
    return created;
  }();
  return app;
}

class ApprovalPrompt : public ::testing::Test {
protected:
  void SetUp() override {
    Sim::start();
    Sim::reset();
    application();
    // The listener subscribes on its own thread; a probe signal shows it is ready.
    for (int attempt = 0; !listening_ && attempt < 50; ++attempt) {
      Sim::emit_approval("https://ready.example");
      listening_ = pump_until([] { return !compat::open_alert_dialogs().empty(); }, 200ms);
    }
    ASSERT_TRUE(listening_);
    close_all();
    // The first request opened the window; its pages fill right after.
    ASSERT_TRUE(pump_until([] {
      GtkWindow* window = vexl_application_get_main_window(application());
      return window != nullptr && vexl_window_is_filled(VEXL_WINDOW(window));
    }));
    Sim::clear_calls();
  }
  void TearDown() override { close_all(); }
  static void close_all() {
    for (GtkWidget* dialog : compat::open_alert_dialogs())
      compat::alert_dialog_close(dialog);
    pump_until([] { return compat::open_alert_dialogs().empty(); }, 2s);
  }
  static std::vector<GtkWidget*> dialogs() { return compat::open_alert_dialogs(); }
  static inline bool listening_ = false;
};

} // namespace

TEST_F(ApprovalPrompt, ASignalRaisesThePromptOverTheWindow) {
  Sim::emit_approval("https://shop.example", "http");
  ASSERT_TRUE(pump_until([] { return dialogs().size() == 1; }));
  GtkWidget* dialog = dialogs().front();
  EXPECT_EQ(compat::alert_dialog_heading(dialog), "Authorise printing?");
  EXPECT_EQ(compat::alert_dialog_body(dialog),
            "https://shop.example is asking to print to your local Zebra printer. Approve to add "
            "this site to your allowlist; you can revoke any time from the Approved sites page.");
  EXPECT_NE(vexl_application_get_main_window(application()), nullptr);
}

TEST_F(ApprovalPrompt, ApproveSendsTheOriginAsSentThenRefreshesEveryPage) {
  const std::string origin = "https://R&D.example:8443";
  Sim::emit_approval(origin);
  ASSERT_TRUE(pump_until([] { return dialogs().size() == 1; }));
  compat::alert_dialog_respond(dialogs().front(), "approve");
  ASSERT_TRUE(pump_until([] { return !Sim::calls("Approve").empty(); }));
  EXPECT_EQ(Sim::calls("Approve").size(), 1u);
  EXPECT_EQ(Sim::calls("Approve").front().args, std::vector<std::string>{origin});
  // Refresh all reloads the Domains page (ListOrigins) after the approval.
  const auto all = Sim::calls();
  auto approve = std::ranges::find_if(all, [](const Call& c) { return c.method == "Approve"; });
  EXPECT_TRUE(
      std::any_of(approve, all.end(), [](const Call& c) { return c.method == "ListOrigins"; }));
  EXPECT_TRUE(pump_until([] { return dialogs().empty(); }));
}

TEST_F(ApprovalPrompt, EscapeDeniesAndSendsNothing) {
  Sim::emit_approval("https://deny.example");
  ASSERT_TRUE(pump_until([] { return dialogs().size() == 1; }));
  compat::alert_dialog_close(dialogs().front());
  ASSERT_TRUE(pump_until([] { return dialogs().empty(); }));
  pump_pending();
  EXPECT_TRUE(Sim::calls("Approve").empty());
  EXPECT_TRUE(Sim::calls("ListOrigins").empty()); // no refresh either
}

TEST_F(ApprovalPrompt, ThreeRequestsStackThreePromptsAnsweredOneByOne) {
  for (const char* origin : {"https://a.example", "https://b.example", "https://a.example"})
    Sim::emit_approval(origin);
  ASSERT_TRUE(pump_until([] { return dialogs().size() == 3; }));
  compat::alert_dialog_respond(dialogs().back(), "deny");
  ASSERT_TRUE(pump_until([] { return dialogs().size() == 2; }));
  EXPECT_TRUE(Sim::calls("Approve").empty());
}

TEST_F(ApprovalPrompt, AWrongBodyIsSkippedAndListeningGoesOn) {
  ::testing::internal::CaptureStdout();
  Sim::emit_raw("s", "[\"https://only-one.example\"]");
  Sim::emit_approval("https://next.example");
  ASSERT_TRUE(pump_until([] { return dialogs().size() == 1; }));
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(compat::alert_dialog_body(dialogs().front()).find("https://next.example"),
            std::string::npos);
  EXPECT_NE(out.find(" WARN brevalt_browser_linux_ui::dbus_signals: decode OriginPendingApproval "
                     "body: "),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("origin=https://only-one.example"), std::string::npos);
}

TEST_F(ApprovalPrompt, OnlyTheAgentsOwnSignalRaisesAPrompt) {
  // Another process on the bus sends the same signal from the same path.
  auto intruder = vexl::dbus::connect_session();
  ASSERT_TRUE(intruder);
  g_dbus_connection_emit_signal(intruder->get(), nullptr, vexl::dbus::kObjectPath,
                                vexl::dbus::kInterface, "OriginPendingApproval",
                                g_variant_new("(ss)", "https://evil.example", ""), nullptr);
  g_dbus_connection_flush_sync(intruder->get(), nullptr, nullptr);
  Sim::emit_approval("https://genuine.example");
  ASSERT_TRUE(pump_until([] { return !dialogs().empty(); }));
  pump_until([] { return dialogs().size() > 1; }, 300ms);
  ASSERT_EQ(dialogs().size(), 1u);
  EXPECT_NE(compat::alert_dialog_body(dialogs().front()).find("genuine"), std::string::npos);
}

TEST_F(ApprovalPrompt, ApprovingWhileTheAgentIsGoneStillRefreshes) {
  Sim::emit_approval("https://late.example");
  ASSERT_TRUE(pump_until([] { return dialogs().size() == 1; }));
  Sim::fail("Approve", "org.freedesktop.DBus.Error.ServiceUnknown", "gone");
  ::testing::internal::CaptureStdout();
  compat::alert_dialog_respond(dialogs().front(), "approve");
  ASSERT_TRUE(pump_until([] { return !Sim::calls("ListOrigins").empty(); }));
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("ERROR brevalt_browser_linux_ui::application: approve(https://late.example) "
                     "via dialog: Approve(https://late.example)"),
            std::string::npos)
      << out;
}
