// SPDX-License-Identifier: GPL-3.0-or-later
// The approval listener and its prompt: real signals from the simulated agent.
#include "application/application.hpp"
#include "application/prompt.hpp"
#include "compat/compat.hpp"
#include "dbus/connect.hpp"
#include "dbus_signals/listener.hpp"
#include "harness.hpp"
#include "origins/page.hpp"
#include "waiting.hpp"
#include "window/window.hpp"

#include <fmt/format.h>

#include <algorithm>

#include <unistd.h>

using namespace vexl::test;
using vexl::VariantPtr;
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

// Whether the body label wraps without adding hyphens that are not in the text.
bool wraps_without_hyphens(GtkWidget* dialog) {
  const std::string body = compat::alert_dialog_body(dialog);
  GtkWidget* label = find_child(dialog, [&](GtkWidget* w) {
    return GTK_IS_LABEL(w) && body == gtk_label_get_text(GTK_LABEL(w));
  });
  PangoAttrList* attributes =
      label != nullptr ? gtk_label_get_attributes(GTK_LABEL(label)) : nullptr;
  if (attributes == nullptr)
    return false;
  bool without = false;
  GSList* all = pango_attr_list_get_attributes(attributes);
  for (GSList* item = all; item != nullptr; item = item->next) {
    auto* attribute = static_cast<PangoAttribute*>(item->data);
    if (attribute->klass->type == PANGO_ATTR_INSERT_HYPHENS)
      without = reinterpret_cast<PangoAttrInt*>(attribute)->value == FALSE;
  }
  g_slist_free_full(all, reinterpret_cast<GDestroyNotify>(pango_attribute_destroy));
  return without;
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
  // Closing a prompt brings the next waiting one: close until none is left.
  static void close_all() {
    for (int round = 0; round < 500 && !compat::open_alert_dialogs().empty(); ++round) {
      for (GtkWidget* dialog : compat::open_alert_dialogs())
        compat::alert_dialog_close(dialog);
      pump_pending();
    }
    pump_until([] { return compat::open_alert_dialogs().empty(); }, 2s);
  }
  static std::vector<GtkWidget*> dialogs() { return compat::open_alert_dialogs(); }
  // The origins the open prompts ask about, oldest first.
  static std::vector<std::string> shown_origins() {
    std::vector<std::string> origins;
    for (GtkWidget* dialog : dialogs()) {
      const std::string body = compat::alert_dialog_body(dialog);
      origins.push_back(body.substr(0, body.find(" is asking to print")));
    }
    return origins;
  }
  static void request(const std::string& origin) {
    vexl::application::prompt_approval(application(), origin);
  }
  static void deny_oldest() {
    GtkWidget* oldest = dialogs().front();
    compat::alert_dialog_respond(oldest, "deny");
    pump_until([oldest] { return std::ranges::count(dialogs(), oldest) == 0; });
  }
  static inline bool listening_ = false;
};

// The window a prompt was presented over: its transient parent where the
// prompt is a window of its own, else the window that holds it.
GtkWidget* presented_over(GtkWidget* dialog) {
  if (GTK_IS_WINDOW(dialog))
    return GTK_WIDGET(gtk_window_get_transient_for(GTK_WINDOW(dialog)));
  return GTK_WIDGET(gtk_widget_get_root(dialog));
}

// Whether the agent was asked for its list of origins after the first Approve.
bool listed_after_approve() {
  const auto all = Sim::calls();
  auto approve = std::ranges::find_if(all, [](const Call& c) { return c.method == "Approve"; });
  return std::any_of(approve, all.end(), [](const Call& c) { return c.method == "ListOrigins"; });
}

// The Domains page's Approve control, which shows the prompt's approval waiting.
GtkWidget* domains_approve_button() {
  GtkWidget* origins =
      vexl_window_get_page(VEXL_WINDOW(vexl_application_get_main_window(application())), "origins");
  return GTK_WIDGET(
      gtk_widget_get_template_child(origins, VEXL_TYPE_ORIGINS_PAGE, "add_origin_button"));
}

VariantPtr call_bus(GDBusConnection* bus, const char* method, GVariant* args, const char* reply) {
  return VariantPtr(g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method, args,
      G_VARIANT_TYPE(reply), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
}

bool round_trip(GDBusConnection* bus) {
  return call_bus(bus, "GetId", nullptr, "(s)") != nullptr;
}

// The unique bus names of this process's connections other than `bus`: the
// application's, the agent handle's and the approval listener's.
std::vector<std::string> connections_of_this_process(GDBusConnection* bus) {
  std::vector<std::string> names;
  auto listed = call_bus(bus, "ListNames", nullptr, "(as)");
  if (!listed)
    return names;
  g_autofree const char** all = nullptr;
  g_variant_get(listed.get(), "(^a&s)", &all);
  for (const char** name = all; *name != nullptr; ++name) {
    if (**name != ':' || g_strcmp0(*name, g_dbus_connection_get_unique_name(bus)) == 0)
      continue;
    auto pid = call_bus(bus, "GetConnectionUnixProcessID", g_variant_new("(s)", *name), "(u)");
    guint32 owner = 0;
    if (pid)
      g_variant_get(pid.get(), "(u)", &owner);
    if (owner == static_cast<guint32>(getpid()))
      names.emplace_back(*name);
  }
  return names;
}

// A forged OriginPendingApproval from `bus`, broadcast or sent to one connection.
void emit_forged_approval(GDBusConnection* bus, const char* destination) {
  g_dbus_connection_emit_signal(bus, destination, vexl::dbus::kObjectPath, vexl::dbus::kInterface,
                                "OriginPendingApproval",
                                g_variant_new("(ss)", "https://evil.example", ""), nullptr);
}

} // namespace

TEST_F(ApprovalPrompt, ASignalRaisesThePromptOverTheWindow) {
  Sim::emit_approval("https://shop.example", "http");
  ASSERT_TRUE(pump_until([] { return dialogs().size() == 1; }));
  GtkWidget* dialog = dialogs().front();
  EXPECT_EQ(compat::alert_dialog_heading(dialog), "Authorise printing?");
  EXPECT_EQ(compat::alert_dialog_body(dialog),
            "https://shop.example is asking to print to your local Zebra printer. Approve to add "
            "this site to your allowlist; you can revoke any time from the Approved sites page.");
  GtkWindow* window = vexl_application_get_main_window(application());
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(presented_over(dialog), GTK_WIDGET(window));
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
  EXPECT_TRUE(pump_until(listed_after_approve));
  EXPECT_TRUE(pump_until([] { return dialogs().empty(); }));
}

// The agent may answer an approval late (it waits behind a print): the
// prompt closes at once, the Domains page's Approve control shows the wait,
// and refresh all follows the answer, which is a success.
TEST_F(ApprovalPrompt, ApproveAnsweredLateRefreshesOnceItIsAnswered) {
  Sim::delay("Approve", 6000);
  Sim::emit_approval("https://slow.example");
  ASSERT_TRUE(pump_until([] { return dialogs().size() == 1; }));
  ::testing::internal::CaptureStdout();
  compat::alert_dialog_respond(dialogs().front(), "approve");
  ASSERT_TRUE(pump_until([] { return dialogs().empty(); }, 1s));
  ASSERT_TRUE(pump_until([] { return !Sim::calls("Approve").empty(); }));
  EXPECT_TRUE(shows_waiting(domains_approve_button()));
  pump_until([] { return false; }, 1s);
  EXPECT_TRUE(Sim::calls("ListOrigins").empty()) << "refresh all comes after the answer";

  ASSERT_TRUE(pump_until(listed_after_approve, 10s));
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(Sim::calls("Approve").size(), 1u);
  EXPECT_EQ(out.find("via dialog"), std::string::npos) << out;
  EXPECT_FALSE(shows_waiting(domains_approve_button()));
  EXPECT_TRUE(gtk_widget_get_sensitive(domains_approve_button()));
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
  for (const char* origin : {"https://a.example", "https://b.example", "https://c.example"})
    Sim::emit_approval(origin);
  ASSERT_TRUE(pump_until([] { return dialogs().size() == 3; }));
  compat::alert_dialog_respond(dialogs().back(), "deny");
  ASSERT_TRUE(pump_until([] { return dialogs().size() == 2; }));
  EXPECT_TRUE(Sim::calls("Approve").empty());
  // The two older prompts stay open, each with its own origin.
  EXPECT_TRUE(compat::alert_dialog_body(dialogs()[0]).starts_with("https://a.example is asking"));
  EXPECT_TRUE(compat::alert_dialog_body(dialogs()[1]).starts_with("https://b.example is asking"));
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

// A flood writes one log line per origin, however many signals it sends;
// the prompts are one per origin as before.
TEST_F(ApprovalPrompt, AFloodLogsEachOriginOnce) {
  // Origins of their own: one logged by an earlier test would stay quiet.
  const std::string a = fmt::format("https://flood-a-{}.example", g_get_monotonic_time());
  const std::string b = fmt::format("https://flood-b-{}.example", g_get_monotonic_time());
  const std::string last = fmt::format("https://flood-end-{}.example", g_get_monotonic_time());
  ::testing::internal::CaptureStdout();
  for (int i = 0; i < 200; ++i) {
    Sim::emit_approval(a);
    Sim::emit_approval(b);
    if (i % 20 == 0)
      Sim::emit_raw("sss", R"(["https://a.example", "x", "y"])");
  }
  Sim::emit_approval(last);
  // Signals keep their order: the last origin's prompt comes after all the rest.
  const bool all_taken = pump_until([] { return dialogs().size() == 3; }, 10s);
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(all_taken);
  pump_pending();
  EXPECT_EQ(shown_origins(), (std::vector{a, b, last}));
  const auto count = [&out](const std::string& text) {
    std::size_t found = 0;
    for (auto at = out.find(text); at != std::string::npos; at = out.find(text, at + 1))
      ++found;
    return found;
  };
  for (const std::string& origin : {a, b, last})
    EXPECT_EQ(count("agent signalled OriginPendingApproval origin=" + origin + "\n"), 1u) << origin;
  // A body of a type no other test sends, so that no earlier line quiets it.
  EXPECT_EQ(count("decode OriginPendingApproval body: expected a body of type (ss), got (sss)"),
            1u);
}

TEST_F(ApprovalPrompt, OnlyTheAgentsOwnSignalRaisesAPrompt) {
  // Another process on the bus sends the same signal from the same path, both
  // to everyone and straight to each of the panel's connections.
  auto intruder = vexl::dbus::connect_session();
  ASSERT_TRUE(intruder);
  GDBusConnection* bus = intruder->get();
  const auto targets = connections_of_this_process(bus);
  ASSERT_FALSE(targets.empty());
  emit_forged_approval(bus, nullptr);
  for (const auto& target : targets)
    emit_forged_approval(bus, target.c_str());
  // The bus has routed every forged signal once it answers a later call, so
  // any of them would reach the panel before the agent's own signal.
  ASSERT_TRUE(round_trip(bus));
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

TEST_F(ApprovalPrompt, AnOriginWithAPromptOpenOrWaitingRaisesNoSecondOne) {
  using Origins = std::vector<std::string>;
  Sim::emit_approval("https://a.example");
  Sim::emit_approval("https://a.example");
  Sim::emit_approval("https://b.example"); // signals keep their order: a's repeat came first
  ASSERT_TRUE(pump_until([] { return dialogs().size() == 2; }));
  pump_pending();
  EXPECT_EQ(shown_origins(), (Origins{"https://a.example", "https://b.example"}));

  // The fourth request waits; its repeat while waiting adds nothing.
  for (const char* origin : {"https://c.example", "https://d.example", "https://d.example"})
    request(origin);
  deny_oldest();
  EXPECT_EQ(shown_origins(),
            (Origins{"https://b.example", "https://c.example", "https://d.example"}));
  deny_oldest();
  EXPECT_EQ(shown_origins(), (Origins{"https://c.example", "https://d.example"}));

  // Once answered, the origin may ask again.
  request("https://b.example");
  EXPECT_EQ(shown_origins(),
            (Origins{"https://c.example", "https://d.example", "https://b.example"}));
}

TEST_F(ApprovalPrompt, AFloodOpensThreePromptsAndTheRestFollowInOrder) {
  const auto flood_origin = [](int i) { return fmt::format("https://flood-{:03}.example", i); };
  GListModel* toplevels = gtk_window_get_toplevels();
  const guint windows_before = g_list_model_get_n_items(toplevels);
  for (int i = 0; i < 50; ++i)
    request(flood_origin(i));
  EXPECT_EQ(shown_origins(), (std::vector{flood_origin(0), flood_origin(1), flood_origin(2)}));
  // Three prompts and no other window (on libadwaita 1.5 prompts are no windows).
  EXPECT_LE(g_list_model_get_n_items(toplevels), windows_before + 3);

  deny_oldest();
  EXPECT_EQ(shown_origins(), (std::vector{flood_origin(1), flood_origin(2), flood_origin(3)}));
  compat::alert_dialog_respond(dialogs().back(), "approve");
  ASSERT_TRUE(pump_until([] { return !Sim::calls("Approve").empty(); }));
  EXPECT_EQ(Sim::calls("Approve").front().args, std::vector{flood_origin(3)});
  ASSERT_TRUE(pump_until([&] { return shown_origins().back() == flood_origin(4); }));
  EXPECT_EQ(shown_origins(), (std::vector{flood_origin(1), flood_origin(2), flood_origin(4)}));
}

TEST_F(ApprovalPrompt, AMegabyteOriginShowsItsEndsAndOffersTheWholeText) {
  const std::string origin =
      "https://first.example/" + std::string(1 << 20, 'x') + "/last-part.example";
  Sim::emit_approval(origin);
  ASSERT_TRUE(pump_until([] { return dialogs().size() == 1; }));
  GtkWidget* dialog = dialogs().front();
  const std::string shown = shown_origins().front();
  EXPECT_EQ(g_utf8_strlen(shown.c_str(), -1), vexl::application::kShownOriginChars);
  EXPECT_TRUE(shown.starts_with("https://first.example/xxx"));
  EXPECT_TRUE(shown.ends_with("xxx/last-part.example"));
  EXPECT_NE(shown.find("x…x"), std::string::npos);
  EXPECT_TRUE(wraps_without_hyphens(dialog));

  // The whole origin: built only when the expander opens, and copied as a whole.
  GtkWidget* extra = compat::alert_dialog_extra_child(dialog);
  ASSERT_NE(extra, nullptr);
  auto* expander = GTK_EXPANDER(find_child(extra, [](GtkWidget* w) { return GTK_IS_EXPANDER(w); }));
  ASSERT_NE(expander, nullptr);
  EXPECT_EQ(text_of(gtk_expander_get_label(expander)), "Full origin");
  EXPECT_EQ(gtk_expander_get_child(expander), nullptr);
  gtk_expander_set_expanded(expander, TRUE);
  GtkWidget* view =
      find_child(GTK_WIDGET(expander), [](GtkWidget* w) { return GTK_IS_TEXT_VIEW(w); });
  ASSERT_NE(view, nullptr);
  EXPECT_FALSE(gtk_text_view_get_editable(GTK_TEXT_VIEW(view)));
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  std::string full = vexl::take_string(gtk_text_buffer_get_text(buffer, &start, &end, FALSE));
  std::erase(full, '\n'); // laid out in lines; the origin itself holds none
  EXPECT_EQ(full, origin);

  GtkWidget* copy = find_by_type_and_text(extra, GTK_TYPE_BUTTON, "Copy");
  ASSERT_NE(copy, nullptr);
  g_signal_emit_by_name(copy, "clicked");
  GValue copied = G_VALUE_INIT;
  g_value_init(&copied, G_TYPE_STRING);
  GdkContentProvider* content = gdk_clipboard_get_content(gtk_widget_get_clipboard(copy));
  ASSERT_NE(content, nullptr);
  ASSERT_TRUE(gdk_content_provider_get_value(content, &copied, nullptr));
  EXPECT_EQ(text_of(g_value_get_string(&copied)), origin);
  g_value_unset(&copied);
}

TEST_F(ApprovalPrompt, HiddenCharactersInTheOriginShowAsEscapes) {
  const std::string origin = "https://\u202eelgoog.com\u202c\nhttps://bank.example";
  Sim::emit_approval(origin);
  ASSERT_TRUE(pump_until([] { return dialogs().size() == 1; }));
  EXPECT_EQ(shown_origins().front(),
            "https://\\u{202E}elgoog.com\\u{202C}\\u{000A}https://bank.example");
  // Short enough to show whole: no extra text to expand.
  EXPECT_EQ(compat::alert_dialog_extra_child(dialogs().front()), nullptr);
  // The agent gets the origin as it was sent, not as it is shown.
  compat::alert_dialog_respond(dialogs().front(), "approve");
  ASSERT_TRUE(pump_until([] { return !Sim::calls("Approve").empty(); }));
  EXPECT_EQ(Sim::calls("Approve").front().args, std::vector<std::string>{origin});
}
