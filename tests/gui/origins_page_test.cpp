// SPDX-License-Identifier: GPL-3.0-or-later
// The Domains page against the simulated agent.
#include "harness.hpp"
#include "waiting.hpp"

#include "origins/page.hpp"
#include "window/window.hpp"

#include <adwaita.h>

#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace vexl::test {
namespace {

// The only toast the page may raise for refused input; RefusedInputSendsNothingAndKeepsTheText
// compares the whole toast list against exactly this text.
constexpr const char* kGuidance =
    "Enter a full origin like https://example.com (no path or trailing slash).";
// The error name handed to Sim::fail; the failure tests expect it to reappear after "Caused by:"
// in the logged message.
constexpr const char* kAgentError = "com.brevalt.BrowserAgent1.Error.Internal";

// Sets TZ for one test, so that approval dates have known texts.
class ScopedTz {
public:
  // Records any existing TZ before overwriting it. The optional stays empty when TZ was unset, so
  // the destructor unsets it again rather than leaving it set to an empty string.
  explicit ScopedTz(const char* zone) {
    if (const char* old = g_getenv("TZ"))
      saved_ = old;
    g_setenv("TZ", zone, TRUE);
    // tzset makes the C library re-read TZ at once; without it, local time conversions could keep
    // the old zone and the formatted approval dates would not match the expected texts.
    tzset();
  }
  ~ScopedTz() {
    if (saved_)
      g_setenv("TZ", saved_->c_str(), TRUE);
    else
      g_unsetenv("TZ");
    // Runs after restoring, so later tests see the original zone again and not UTC.
    tzset();
  }

private:
  std::optional<std::string> saved_;
};

// The helpers reach the page's template children by id, drive them by emitting the same signals a
// user would, then settle so that the checks see the page after the agent has answered.
class OriginsPageTest : public WindowFixture {
protected:
  GtkWidget* origins() { return page("origins"); }
  // Looks up a widget in the page's template by its id.
  GtkWidget* child(const char* id) {
    return GTK_WIDGET(gtk_widget_get_template_child(origins(), VEXL_TYPE_ORIGINS_PAGE, id));
  }
  GtkWidget* entry() { return child("add_origin_row"); }

  // Opens the window and waits until the page shows the agent's list.
  void open() {
    open_window();
    settle();
  }
  // Waits until no call of the page waits for its answer.
  void settle() {
    // pump_until must return true, so a page that never stops waiting fails here instead of
    // letting later checks run on a half-updated list.
    ASSERT_TRUE(
        pump_until([&] { return !vexl_origins_page_is_waiting(VEXL_ORIGINS_PAGE(origins())); }));
  }
  void refresh() {
    vexl_page_refresh(VEXL_PAGE(origins()));
    settle();
  }
  void revoke(GtkWidget* row) {
    // Emitting "clicked" on the row's trash button takes the same path as a real click.
    g_signal_emit_by_name(trash_button(row), "clicked");
    settle();
  }

  // The action rows inside `origins_group`, top to bottom.
  std::vector<GtkWidget*> rows() {
    // Rows are found through any nesting inside the group, in sibling order, which is their
    // on-screen order.
    std::vector<GtkWidget*> out;
    collect_rows(child("origins_group"), out);
    return out;
  }

  std::vector<std::string> titles() {
    std::vector<std::string> out;
    for (GtkWidget* row : rows())
      out.emplace_back(adw_preferences_row_get_title(ADW_PREFERENCES_ROW(row)));
    return out;
  }

  // Returns the first row whose title matches exactly, or null when none does.
  GtkWidget* row_titled(const std::string& title) {
    for (GtkWidget* row : rows())
      if (title == adw_preferences_row_get_title(ADW_PREFERENCES_ROW(row)))
        return row;
    return nullptr;
  }

  // The button is found by its icon name because the rows are built at run time and carry no
  // template ids.
  static GtkWidget* trash_button(GtkWidget* row) {
    return find_child(row, [](GtkWidget* w) {
      return GTK_IS_BUTTON(w) &&
             g_strcmp0(gtk_button_get_icon_name(GTK_BUTTON(w)), "user-trash-symbolic") == 0;
    });
  }

  bool list_shown() {
    // Both groups are checked, so a state where both or neither are visible counts as neither
    // shown.
    return gtk_widget_get_visible(child("origins_group")) &&
           !gtk_widget_get_visible(child("empty_group"));
  }
  bool empty_shown() {
    return gtk_widget_get_visible(child("empty_group")) &&
           !gtk_widget_get_visible(child("origins_group"));
  }

  // Types into the entry and approves with the button or with Enter.
  void approve(const std::string& text, bool with_enter) {
    // The text is set before the signal, so the page reads the new value when it handles the click
    // or activate.
    gtk_editable_set_text(GTK_EDITABLE(entry()), text.c_str());
    if (with_enter) {
      // Enter is bound to the "activate" signal of the row's text widget.
      GtkWidget* text_widget = find_child(entry(), [](GtkWidget* w) { return GTK_IS_TEXT(w); });
      ASSERT_NE(text_widget, nullptr);
      g_signal_emit_by_name(text_widget, "activate");
    } else {
      g_signal_emit_by_name(child("add_origin_button"), "clicked");
    }
    settle();
  }

  std::string entry_text() { return gtk_editable_get_text(GTK_EDITABLE(entry())); }

  // Collects the first argument of each recorded call of `method`, or an empty string for a call
  // without arguments, so a wrong call count still shows up in comparisons.
  static std::vector<std::string> first_args(const std::string& method) {
    std::vector<std::string> out;
    for (const auto& call : Sim::calls(method))
      out.push_back(call.args.empty() ? std::string() : call.args.front());
    return out;
  }

  // Methods called on the agent, in order, without the other pages' traffic.
  static std::vector<std::string> origin_calls() {
    // Other pages of the open window also call the agent. Keeping only these three methods lets
    // order checks ignore their calls.
    std::vector<std::string> out;
    for (const auto& call : Sim::calls())
      if (call.method == "ListOrigins" || call.method == "Approve" || call.method == "Revoke")
        out.push_back(call.method);
    return out;
  }

private:
  static void collect_rows(GtkWidget* widget, std::vector<GtkWidget*>& out) {
    for (GtkWidget* c = gtk_widget_get_first_child(widget); c != nullptr;
         c = gtk_widget_get_next_sibling(c)) {
      // Recursion stops at an action row, so the labels and buttons inside a row are never added
      // as rows.
      if (ADW_IS_ACTION_ROW(c))
        out.push_back(c);
      else
        collect_rows(c, out);
    }
  }
};

// Whether a label under `row` shows `text` as plain text, not as markup.
bool shows_literally(GtkWidget* row, const std::string& text) {
  // First finds the label whose displayed text equals `text`, then requires markup off and the raw
  // label equal too. With markup on, "<b>prompt</b>" would display as "prompt", and the raw label
  // would differ from the shown text.
  GtkWidget* label = find_child(row, [&](GtkWidget* w) {
    return GTK_IS_LABEL(w) && text == gtk_label_get_text(GTK_LABEL(w));
  });
  return label != nullptr && !gtk_label_get_use_markup(GTK_LABEL(label)) &&
         text == gtk_label_get_label(GTK_LABEL(label));
}

TEST_F(OriginsPageTest, BeforeTheFirstRefreshThePageShowsItsLayout) {
  // g_object_ref_sink takes the floating reference, so the unref at the end frees the page.
  GtkWidget* fresh = GTK_WIDGET(g_object_ref_sink(g_object_new(VEXL_TYPE_ORIGINS_PAGE, nullptr)));
  auto part = [&](const char* id) {
    return GTK_WIDGET(gtk_widget_get_template_child(fresh, VEXL_TYPE_ORIGINS_PAGE, id));
  };
  auto* origins_group = ADW_PREFERENCES_GROUP(part("origins_group"));
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(origins_group)));
  EXPECT_FALSE(gtk_widget_get_visible(part("empty_group")));
  EXPECT_STREQ(adw_preferences_group_get_title(origins_group), "Approved domains");
  EXPECT_EQ(
      find_child(GTK_WIDGET(origins_group), [](GtkWidget* w) { return ADW_IS_ACTION_ROW(w); }),
      nullptr);

  GtkWidget* entry_row = part("add_origin_row");
  EXPECT_STREQ(adw_preferences_row_get_title(ADW_PREFERENCES_ROW(entry_row)), "Domain");
  EXPECT_EQ(adw_entry_row_get_input_purpose(ADW_ENTRY_ROW(entry_row)), GTK_INPUT_PURPOSE_URL);
  GtkWidget* button = part("add_origin_button");
  // The Approve button must sit inside the entry row itself, not beside it.
  EXPECT_EQ(gtk_widget_get_ancestor(button, ADW_TYPE_ENTRY_ROW), entry_row);
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(button)), "Approve");
  EXPECT_TRUE(gtk_widget_has_css_class(button, "suggested-action"));
  EXPECT_EQ(gtk_widget_get_valign(button), GTK_ALIGN_CENTER);

  GtkWidget* image = find_child(part("empty_group"), [](GtkWidget* w) { return GTK_IS_IMAGE(w); });
  ASSERT_NE(image, nullptr);
  EXPECT_STREQ(gtk_image_get_icon_name(GTK_IMAGE(image)), "security-medium-symbolic");
  EXPECT_EQ(gtk_image_get_pixel_size(GTK_IMAGE(image)), 32);
  g_object_unref(fresh);
}

TEST_F(OriginsPageTest, RowsFollowTheReplyOrderAndShowAgentTextsLiterally) {
  // Fixing UTC makes 0 format as 1970-01-01 00:00 and 1740838079 as 2025-03-01 14:07.
  const ScopedTz utc("UTC");
  // a(sst) is an array of (origin, source, seconds) tuples. The last time is the largest 64-bit
  // unsigned value; the page shows it as "@" followed by the raw number. The &, < and > in titles
  // and sources would change or fail if read as markup.
  Sim::set_reply("ListOrigins", "a(sst)",
                 R"([[["https://a&b.example","web <ui>",0],)"
                 R"(["http://z.example:8080","<b>prompt</b> &amp;",1740838079],)"
                 R"(["https://m.example","config",18446744073709551615]]])");
  open();

  EXPECT_TRUE(list_shown());
  ASSERT_EQ(titles(), (std::vector<std::string>{"https://a&b.example", "http://z.example:8080",
                                                "https://m.example"}));
  // Each subtitle is "Approved", the date or "@" number, a middle dot (U+00B7), then "source:" and
  // the agent's text unchanged.
  const std::vector<std::string> subtitles = {
      "Approved 1970-01-01 00:00 \u00b7 source: web <ui>",
      "Approved 2025-03-01 14:07 \u00b7 source: <b>prompt</b> &amp;",
      "Approved @18446744073709551615 \u00b7 source: config",
  };
  const auto shown = rows();
  for (std::size_t i = 0; i < shown.size(); ++i) {
    GtkWidget* row = shown[i];
    EXPECT_EQ(adw_action_row_get_subtitle(ADW_ACTION_ROW(row)), subtitles[i]);
    EXPECT_TRUE(shows_literally(row, titles()[i])) << titles()[i];
    EXPECT_TRUE(shows_literally(row, subtitles[i])) << subtitles[i];

    GtkWidget* trash = trash_button(row);
    ASSERT_NE(trash, nullptr);
    EXPECT_STREQ(gtk_widget_get_tooltip_text(trash), "Revoke this origin");
    EXPECT_TRUE(gtk_widget_has_css_class(trash, "flat"));
    EXPECT_EQ(gtk_widget_get_valign(trash), GTK_ALIGN_CENTER);
  }
  // A successful list raises no toast.
  EXPECT_TRUE(toasts_.empty());
}

TEST_F(OriginsPageTest, EmptyAllowlistShowsOnlyTheEmptyGroup) {
  // One tuple holding an empty array of origins.
  Sim::set_reply("ListOrigins", "a(sst)", "[[]]");
  open();

  EXPECT_TRUE(empty_shown());
  EXPECT_TRUE(rows().empty());
  EXPECT_NE(
      find_by_type_and_text(child("empty_group"), ADW_TYPE_ACTION_ROW, "No domains approved yet"),
      nullptr);
}

TEST_F(OriginsPageTest, FailedListShowsTheEmptyGroupAndKeepsOldRowsUntilNextSuccess) {
  open();
  const auto before = titles();
  ASSERT_EQ(before.size(), 2u) << "the simulated agent starts with two origins";

  struct Failure {
    const char* what;
    void (*arrange)();
    const char* logged; // start of the warning's message
  };
  // The second failure replies a(ss), which lacks the time field the page expects. Its logged
  // prefix ends after "Caused by:" because the cause text there is not pinned.
  const Failure failures[] = {
      {"error reply", [] { Sim::fail("ListOrigins", kAgentError, "boom"); },
       "list_origins: ListOrigins\n\nCaused by:\n    com.brevalt.BrowserAgent1.Error.Internal: "
       "boom"},
      {"reply of another type",
       [] { Sim::set_reply("ListOrigins", "a(ss)", R"([[["https://x.example","y"]]])"); },
       "list_origins: ListOrigins\n\nCaused by:\n    "},
  };
  for (const auto& failure : failures) {
    SCOPED_TRACE(failure.what);
    failure.arrange();
    // The page logs to stdout, so output is captured only around the refresh under test.
    testing::internal::CaptureStdout();
    refresh();
    const std::string log = testing::internal::GetCapturedStdout();

    EXPECT_TRUE(empty_shown());
    // titles() still finds the rows inside the hidden origins group after the failure.
    EXPECT_EQ(titles(), before) << "rows stay, hidden, after a failed refresh";
    EXPECT_NE(log.find(" WARN brevalt_browser_linux_ui::origins: "), std::string::npos) << log;
    EXPECT_NE(log.find(failure.logged), std::string::npos) << log;
    EXPECT_TRUE(toasts_.empty());

    // restore puts back the simulator's default ListOrigins reply, so the next refresh lists the
    // same two origins again.
    Sim::restore("ListOrigins");
    refresh();
    EXPECT_TRUE(list_shown());
    EXPECT_EQ(titles(), before) << "the next success replaces exactly the old rows";
  }
}

TEST_F(OriginsPageTest, EnterAndTheButtonApproveTheSameWay) {
  open();
  for (const bool with_enter : {false, true}) {
    SCOPED_TRACE(with_enter ? "Enter" : "button");
    const std::string origin = with_enter ? "http://enter.example:3000" : "https://button.example";
    const std::string typed = with_enter ? "\u00a0HTTP://Enter.Example:3000/\u3000"
                                         : "  HTTPS://Button.EXAMPLE/shop/cart ";
    Sim::clear_calls();
    toasts_.clear();

    approve(typed, with_enter);

    EXPECT_EQ(first_args("Approve"), std::vector<std::string>{origin});
    // After a successful Approve, the page reads the list again.
    EXPECT_EQ(origin_calls(), (std::vector<std::string>{"Approve", "ListOrigins"}));
    EXPECT_EQ(entry_text(), "");
    EXPECT_EQ(toasts_, std::vector<std::string>{"Approved " + origin});
    EXPECT_NE(row_titled(origin), nullptr) << "the list is read again";
    EXPECT_TRUE(list_shown());
  }
}

TEST_F(OriginsPageTest, RefusedInputSendsNothingAndKeepsTheText) {
  open();
  // These are refused: no scheme, a scheme other than http(s), an empty scheme, an empty host with
  // or without a path, empty input, and whitespace only. Each is tried with both the button and
  // Enter.
  const char* inputs[] = {
      "example.com", "ftp://example.com", "://example.com", "https://", "https:///path", "", "   "};
  for (const char* input : inputs) {
    for (const bool with_enter : {false, true}) {
      SCOPED_TRACE(std::string("\"") + input + (with_enter ? "\" Enter" : "\" button"));
      Sim::clear_calls();
      toasts_.clear();

      approve(input, with_enter);

      EXPECT_TRUE(origin_calls().empty());
      // The refused text stays in the entry so it can be corrected.
      EXPECT_EQ(entry_text(), input);
      EXPECT_EQ(toasts_, std::vector<std::string>{kGuidance});
    }
  }
}

TEST_F(OriginsPageTest, FailedApprovalKeepsTheTextAndSaysWhy) {
  open();
  Sim::fail("Approve", kAgentError, "origin rejected");
  Sim::clear_calls();
  const std::string typed = "https://Shop.example.net/basket";

  testing::internal::CaptureStdout();
  approve(typed, false);
  const std::string log = testing::internal::GetCapturedStdout();

  // Normalising happens before the call, so even a failing Approve carries the lowercased origin
  // without its path.
  EXPECT_EQ(first_args("Approve"), std::vector<std::string>{"https://shop.example.net"});
  EXPECT_EQ(origin_calls(), std::vector<std::string>{"Approve"}) << "no refresh after a failure";
  EXPECT_EQ(entry_text(), typed);
  // The toast names the failed call but not the agent's message, which only reaches the log below.
  EXPECT_EQ(toasts_, std::vector<std::string>{"Could not approve https://shop.example.net: "
                                              "Approve(https://shop.example.net)"});
  EXPECT_NE(log.find("ERROR brevalt_browser_linux_ui::origins: approve(https://shop.example.net): "
                     "Approve(https://shop.example.net)\n\nCaused by:\n    "
                     "com.brevalt.BrowserAgent1.Error.Internal: origin rejected"),
            std::string::npos)
      << log;
}

TEST_F(OriginsPageTest, RevokeSendsTheListedOriginAndRereadsTheList) {
  // An origin as the agent stored it, which the approve rules would change.
  Sim::set_reply("ListOrigins", "a(sst)",
                 R"([[["HTTPS://Odd.Example/x","config",5],["https://b.example","prompt",6]]])");
  open();
  GtkWidget* row = row_titled("HTTPS://Odd.Example/x");
  ASSERT_NE(row, nullptr);
  Sim::clear_calls();

  revoke(row);

  EXPECT_EQ(first_args("Revoke"), std::vector<std::string>{"HTTPS://Odd.Example/x"});
  EXPECT_EQ(origin_calls(), (std::vector<std::string>{"Revoke", "ListOrigins"}));
  EXPECT_EQ(toasts_, std::vector<std::string>{"Revoked HTTPS://Odd.Example/x"});
  // The reply set above keeps returning both entries. Two rows after the revoke show that the page
  // redrew from the agent's answer rather than dropping the row itself.
  EXPECT_EQ(titles().size(), 2u) << "the agent's list is shown, not a local edit";
}

TEST_F(OriginsPageTest, RevokingEveryOriginEndsInTheEmptyGroup) {
  open();
  const auto listed = titles();
  ASSERT_EQ(listed.size(), 2u);

  // Each pass revokes the first remaining origin. For example, after i = 0 only listed[1] is left.
  for (std::size_t i = 0; i < listed.size(); ++i) {
    // The button's own row goes away once the agent has answered.
    revoke(row_titled(listed[i]));
    EXPECT_EQ(toasts_.back(), "Revoked " + listed[i]);
    EXPECT_EQ(titles(), std::vector<std::string>(listed.begin() + i + 1, listed.end()));
  }
  // Calls were not cleared in the loop, so the Revoke arguments come out in listing order.
  EXPECT_EQ(first_args("Revoke"), listed);
  EXPECT_TRUE(empty_shown());
}

TEST_F(OriginsPageTest, FailedRevokeSaysWhyAndStillRereadsTheList) {
  open();
  const auto listed = titles();
  ASSERT_FALSE(listed.empty());
  Sim::fail("Revoke", kAgentError, "locked");
  Sim::clear_calls();

  testing::internal::CaptureStdout();
  revoke(row_titled(listed[0]));
  const std::string log = testing::internal::GetCapturedStdout();

  // A failed Revoke is still followed by a ListOrigins.
  EXPECT_EQ(origin_calls(), (std::vector<std::string>{"Revoke", "ListOrigins"}));
  EXPECT_EQ(toasts_, std::vector<std::string>{"Could not revoke " + listed[0] + ": Revoke(" +
                                              listed[0] + ")"});
  EXPECT_NE(log.find("ERROR brevalt_browser_linux_ui::origins: revoke(" + listed[0] + "): Revoke(" +
                     listed[0] + ")\n\nCaused by:\n    " + kAgentError + ": locked"),
            std::string::npos)
      << log;
  // The agent refused, so the re-read list is unchanged.
  EXPECT_EQ(titles(), listed);
}

// A slow revocation: the row's button waits for the answer, a second click
// sends nothing, and the list is read again once the answer came.
TEST_F(OriginsPageTest, ARevocationAnsweredLateIsSentOnceWhileItsButtonWaits) {
  open();
  const auto listed = titles();
  ASSERT_FALSE(listed.empty());
  // Revoke answers only after 1500 ms, leaving time to click again while the first call is
  // pending.
  Sim::delay("Revoke", 1500);
  Sim::clear_calls();
  GtkWidget* trash = trash_button(row_titled(listed[0]));

  g_signal_emit_by_name(trash, "clicked");
  EXPECT_TRUE(shows_waiting(trash));
  g_signal_emit_by_name(trash, "clicked");
  // The wait first ensures the call reached the simulator. The extra 500 ms stays inside the
  // delay, so only one Revoke and no ListOrigins may appear by then.
  ASSERT_TRUE(pump_until([] { return !Sim::calls("Revoke").empty(); }));
  pump_until([] { return false; }, 500ms);
  EXPECT_TRUE(shows_waiting(trash));
  EXPECT_EQ(origin_calls(), std::vector<std::string>{"Revoke"});
  EXPECT_TRUE(toasts_.empty());

  // settle waits out the rest of the delay.
  settle();
  EXPECT_EQ(origin_calls(), (std::vector<std::string>{"Revoke", "ListOrigins"}));
  EXPECT_EQ(toasts_, std::vector<std::string>{"Revoked " + listed[0]});
  EXPECT_EQ(titles(), std::vector<std::string>(listed.begin() + 1, listed.end()));
}

// The approval prompt's Approve: the page's Approve control waits for it,
// and its answer never comes once the window has gone.
TEST_F(OriginsPageTest, APromptsApprovalWaitsOnTheApproveControlAndEndsWithTheWindow) {
  open();
  GtkWidget* button = child("add_origin_button");
  Sim::delay("Approve", 500);
  std::optional<Status> answer;
  // Called directly, as the approval prompt would call it. The callback gets the Status, which is
  // true on success.
  vexl_origins_page_approve(VEXL_ORIGINS_PAGE(origins()), "https://prompted.example",
                            [&](Status approved) { answer.emplace(std::move(approved)); });
  // The page's button shows waiting even for a call it did not start.
  EXPECT_TRUE(shows_waiting(button));
  ASSERT_TRUE(pump_until([&] { return answer.has_value(); }));
  EXPECT_TRUE(*answer);
  EXPECT_FALSE(shows_waiting(button));
  // Once answered, the button is back to normal and clickable.
  EXPECT_TRUE(gtk_widget_get_sensitive(button));

  answer.reset();
  vexl_origins_page_approve(VEXL_ORIGINS_PAGE(origins()), "https://late.example",
                            [&](Status approved) { answer.emplace(std::move(approved)); });
  // This waits until the second Approve is pending in the simulator before the window goes.
  ASSERT_TRUE(pump_until([] { return Sim::calls("Approve").size() == 2; }));
  gtk_window_destroy(GTK_WINDOW(window_));
  window_ = nullptr;
  pump_until([] { return false; }, 1s); // past the answer
  // The callback never runs once the window is destroyed, even after the delayed answer arrives.
  EXPECT_FALSE(answer.has_value());
}

TEST_F(OriginsPageTest, OutsideTheWindowActionsStillRun) {
  // A page with no window around it.
  auto* standalone =
      VEXL_ORIGINS_PAGE(g_object_ref_sink(g_object_new(VEXL_TYPE_ORIGINS_PAGE, nullptr)));
  auto* text = GTK_EDITABLE(gtk_widget_get_template_child(
      GTK_WIDGET(standalone), VEXL_TYPE_ORIGINS_PAGE, "add_origin_row"));
  GObject* button = gtk_widget_get_template_child(GTK_WIDGET(standalone), VEXL_TYPE_ORIGINS_PAGE,
                                                  "add_origin_button");

  // No agent has been wired yet, so refresh makes no call.
  vexl_page_refresh(VEXL_PAGE(standalone)); // no agent yet: nothing happens
  EXPECT_TRUE(Sim::calls().empty());

  // Wiring twice keeps one handler per control.
  vexl_page_wire(VEXL_PAGE(standalone), agent_);
  // The second wire uses a new connection. Exactly one Approve below shows that one click still
  // fires one handler.
  vexl_page_wire(VEXL_PAGE(standalone), connect_agent());
  gtk_editable_set_text(text, "https://Alone.example/");
  g_signal_emit_by_name(button, "clicked");
  ASSERT_TRUE(pump_until([&] { return !vexl_origins_page_is_waiting(standalone); }));

  // The host is lowercased and the trailing slash dropped, the same as inside the window.
  EXPECT_EQ(first_args("Approve"), std::vector<std::string>{"https://alone.example"});
  // A successful approve clears the entry here too.
  EXPECT_EQ(std::string(gtk_editable_get_text(text)), "");
  g_object_unref(standalone);
}

} // namespace
} // namespace vexl::test
