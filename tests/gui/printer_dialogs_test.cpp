// SPDX-License-Identifier: GPL-3.0-or-later
// The Printers page's setup dialogs and tools against the simulated agent
// and the fake programs on PATH.
#include "harness.hpp"

#include "compat/compat.hpp"
#include "printers/page.hpp"
#include "tests/common/files.hpp"

#include <adwaita.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vexl::test {
namespace {

namespace fs = std::filesystem;

// These are the uids of the simulated printers. They appear as the first argument of agent calls
// and in error texts.
constexpr const char* kUsb = "usb:0a5f:0181:D4J192800123";
constexpr const char* kNet = "net:192.168.1.50:9100";
constexpr const char* kBt = "bt:AC:3F:A4:12:34:56";
// This error name is what `Sim::fail` makes the agent return. It appears verbatim in toasts and
// logs.
constexpr const char* kAgentError = "com.brevalt.BrowserAgent1.Error.Internal";
// Log lines are matched as a level, such as " WARN" or " INFO", followed by this prefix and the
// message.
constexpr const char* kLogPrefix = " brevalt_browser_linux_ui::printers: ";

// Sets an environment variable for one test; programs started meanwhile
// inherit it.
class EnvFor {
public:
  // The old value is kept in an optional, so an unset variable is unset again afterwards rather
  // than set to an empty string.
  EnvFor(const char* name, const std::string& value) : name_(name) {
    if (const char* old = g_getenv(name))
      old_ = old;
    g_setenv(name, value.c_str(), TRUE);
  }
  ~EnvFor() {
    if (old_)
      g_setenv(name_, old_->c_str(), TRUE);
    else
      g_unsetenv(name_);
  }
  // Copies are deleted, since two copies would each restore the variable.
  EnvFor(const EnvFor&) = delete;
  EnvFor& operator=(const EnvFor&) = delete;

private:
  // The name is not copied. It must outlive the object, which the string literals used in these
  // tests do.
  const char* name_;
  std::optional<std::string> old_;
};

// A directory of its own for one test.
class TempDir {
public:
  TempDir() {
    // `g_dir_make_tmp` replaces the X's with a unique suffix and creates the directory. On failure
    // the path stays empty.
    char* made = g_dir_make_tmp("vexl-dialogs-XXXXXX", nullptr);
    path_ = made != nullptr ? made : "";
    g_free(made);
  }
  ~TempDir() {
    std::error_code ignored;
    // Removal goes through an `error_code`, so a failure here never throws out of the destructor.
    fs::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

private:
  fs::path path_;
};

// An ASSERT that fails inside `action` returns only from the lambda. Capture still ends and the
// output is still returned.
template <class F> std::string logged_by(F&& action) {
  ::testing::internal::CaptureStdout();
  action();
  return ::testing::internal::GetCapturedStdout();
}

std::string view_text(GtkWidget* root) {
  const auto views = all_of_type(root, GTK_TYPE_TEXT_VIEW);
  // Each dialog checked this way holds exactly one text view. The first one's full text, hidden
  // characters included, is returned.
  EXPECT_EQ(views.size(), 1u);
  if (views.empty())
    return "";
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(views[0]));
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  return take_string(gtk_text_buffer_get_text(buffer, &start, &end, TRUE));
}

std::vector<int> spin_values(GtkWidget* root) {
  std::vector<int> values;
  // Values are collected in widget-tree order, which is the order the expectations list them in,
  // such as X before Y.
  for (GtkWidget* spin : all_of_type(root, GTK_TYPE_SPIN_BUTTON))
    values.push_back(gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(spin)));
  return values;
}

bool contains(const std::vector<std::string>& texts, const std::string& text) {
  return std::ranges::find(texts, text) != texts.end();
}

// The scan's result list in the open add dialog.
GtkListView* results_view() {
  // This is the list view inside the last open alert dialog's extra child, which is where the add
  // dialog keeps its scan results.
  return list_view_under(compat::alert_dialog_extra_child(compat::open_alert_dialogs().back()));
}

// The rows of the scan's result list it has built (a few results fit on screen).
std::vector<GtkWidget*> scan_results() {
  // Only rows the list view has built are returned. A few results fit on screen, so all of them
  // are built.
  return built_rows(results_view());
}

std::string editable_text(GtkWidget* root, const char* title) {
  // The entry row is found by its title. A missing row fails the test and yields an empty string.
  GtkWidget* row = find_by_type_and_text(root, ADW_TYPE_ENTRY_ROW, title);
  EXPECT_NE(row, nullptr) << title;
  return row != nullptr ? gtk_editable_get_text(GTK_EDITABLE(row)) : "";
}

void set_editable_text(GtkWidget* root, const char* title, const std::string& text) {
  GtkWidget* row = find_by_type_and_text(root, ADW_TYPE_ENTRY_ROW, title);
  ASSERT_NE(row, nullptr) << title;
  gtk_editable_set_text(GTK_EDITABLE(row), text.c_str());
}

GtkWidget* port_row(GtkWidget* root) {
  return find_by_type_and_text(root, ADW_TYPE_ACTION_ROW, "Port");
}

void click(GtkWidget* root, const char* label) {
  GtkWidget* button = find_by_type_and_text(root, GTK_TYPE_BUTTON, label);
  // A missing button stops the current test function through the ASSERT, before any emission
  // happens.
  ASSERT_NE(button, nullptr) << label;
  g_signal_emit_by_name(button, "clicked");
}

// The spinners under `root` that spin now.
std::vector<GtkWidget*> spinning(GtkWidget* root) {
  std::vector<GtkWidget*> found;
  for (GtkWidget* spinner : all_of_type(root, GTK_TYPE_SPINNER))
    if (gtk_spinner_get_spinning(GTK_SPINNER(spinner)) && gtk_widget_get_visible(spinner))
      found.push_back(spinner);
  return found;
}

// A button that waits for the work it started: insensitive, a spinner in it.
bool button_waits(GtkWidget* button) {
  // Exactly one spinner inside the button, together with insensitivity, is how a waiting button
  // looks in these tests.
  return !gtk_widget_get_sensitive(button) && spinning(button).size() == 1;
}

// Watches a widget until it is finalized.
class Gone {
public:
  explicit Gone(GtkWidget* widget) : widget_(widget) {
    // The weak pointer sets `widget_` to null when the widget is finalized, so `operator()`
    // reports that the widget is gone.
    g_object_add_weak_pointer(G_OBJECT(widget_), reinterpret_cast<gpointer*>(&widget_));
  }
  ~Gone() {
    // A live widget has its weak pointer removed, so GObject never writes into this object after
    // it is destroyed.
    if (widget_ != nullptr)
      g_object_remove_weak_pointer(G_OBJECT(widget_), reinterpret_cast<gpointer*>(&widget_));
  }
  // Copies are deleted because the weak pointer refers to this object's own member.
  Gone(const Gone&) = delete;
  Gone& operator=(const Gone&) = delete;
  bool operator()() const { return widget_ == nullptr; }

private:
  GtkWidget* widget_;
};

class PrinterDialogsTest : public WindowFixture {
protected:
  GtkWidget* printers() { return page("printers"); }
  GtkWidget* child(const char* id) {
    return GTK_WIDGET(gtk_widget_get_template_child(printers(), VEXL_TYPE_PRINTERS_PAGE, id));
  }

  // The row container of the printer named `name`, or null.
  GtkWidget* row_of(const std::string& name) {
    // The printer's name is a label with the "heading" CSS class. The row container sits three
    // parents above it.
    GtkWidget* title = find_child(child("printers_group"), [&](GtkWidget* widget) {
      return GTK_IS_LABEL(widget) && gtk_widget_has_css_class(widget, "heading") &&
             name == gtk_label_get_text(GTK_LABEL(widget));
    });
    if (title == nullptr)
      return nullptr;
    return gtk_widget_get_parent(gtk_widget_get_parent(gtk_widget_get_parent(title)));
  }
  // The row's buttons: Diagnostics, Quality…, Offset…, Calibrate, remove.
  GtkWidget* row_button(const std::string& name, std::size_t index) {
    GtkWidget* row = row_of(name);
    EXPECT_NE(row, nullptr) << name;
    // The row's last child holds its buttons. `at` throws if `index` is past the last of them.
    return row != nullptr ? children(gtk_widget_get_last_child(row)).at(index) : nullptr;
  }
  void click_row_button(const std::string& name, std::size_t index) {
    GtkWidget* button = row_button(name, index);
    ASSERT_NE(button, nullptr);
    // Sensitivity is asserted first, because emitting "clicked" would work even on a disabled
    // button.
    ASSERT_TRUE(gtk_widget_get_sensitive(button));
    g_signal_emit_by_name(button, "clicked");
  }

  // The one dialog open now.
  static GtkWidget* dialog() {
    const auto open = compat::open_alert_dialogs();
    // Exactly one alert dialog must be open. The last one is returned so the helpers below still
    // have something to act on.
    EXPECT_EQ(open.size(), 1u);
    return open.empty() ? nullptr : open.back();
  }
  static GtkWidget* form() { return compat::alert_dialog_extra_child(dialog()); }
  static void respond(const char* id) {
    GtkWidget* open = dialog();
    ASSERT_NE(open, nullptr);
    // This answers the dialog with response `id`, then waits until every alert dialog has closed.
    compat::alert_dialog_respond(open, id);
    ASSERT_TRUE(pump_until([] { return compat::open_alert_dialogs().empty(); }));
  }
  static void escape() {
    // Closing the dialog this way is what Escape does.
    compat::alert_dialog_close(dialog());
    ASSERT_TRUE(pump_until([] { return compat::open_alert_dialogs().empty(); }));
  }
  static void wait_for_dialog() {
    ASSERT_TRUE(pump_until([] { return !compat::open_alert_dialogs().empty(); }));
  }
  // A tuning dialog has read the printer's values once Save can be clicked.
  static void wait_for_values() {
    // A tuning dialog enables Save only after it has read the printer's values, so this is the
    // signal that the read is done.
    ASSERT_TRUE(pump_until([] { return compat::alert_dialog_response_enabled(dialog(), "save"); }));
  }

  static std::vector<std::vector<std::string>> call_args(const char* method) {
    std::vector<std::vector<std::string>> out;
    // Only the arguments of each recorded call are kept, in call order, for whole-list comparison.
    for (const Call& call : Sim::calls(method))
      out.push_back(call.args);
    return out;
  }
};

// --- USB detection and permissions ---------------------------------------------

TEST_F(PrinterDialogsTest, DetectionHeadingFollowsTheVerdict) {
  TempDir root;
  // A fake /dev/usb and sysfs tree under the temporary root stand in for the real devices during
  // the probe.
  fs::create_directories(root.path() / "dev/usb");
  fs::create_directories(root.path() / "sys/class/usbmisc");
  open_window();
  vexl_printers_page_set_usb_probe(
      VEXL_PRINTERS_PAGE(printers()),
      {.dev_usb = root.path() / "dev/usb", .sys_usbmisc = root.path() / "sys/class/usbmisc"});

  const std::string hubs = "Bus 002 Device 001: ID 1d6b:0003 Linux Foundation 3.0 root hub\n";
  // A device name is whatever the device says: it may carry control and
  // bidirectional characters.
  const std::string zebra = "Bus 001 Device 004: ID 0a5f:0181 Zebra \u202eevil\x1b[0m ZD421\n";
  enum class Node { None, Writable, Refusing };
  struct Case {
    const char* heading;
    std::string listing;
    Node lp0;
    bool offers_fix;
    std::string report_line; // the report's lsusb section as shown
  };
  const Case cases[] = {
      {"Printer ready", hubs + zebra, Node::Writable, false,
       "Bus 001 Device 004: ID 0a5f:0181 Zebra \\u{202E}evil\\u{001B}[0m ZD421\n"},
      {"Permission needed", hubs + zebra, Node::Refusing, true,
       "Bus 001 Device 004: ID 0a5f:0181 Zebra \\u{202E}evil\\u{001B}[0m ZD421\n"},
      {"No Zebra printer detected", hubs, Node::Writable, false,
       "(no Zebra Technologies devices found)\n"},
  };
  const fs::path lp0 = root.path() / "dev/usb/lp0";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.heading);
    write_all(root.path() / "lsusb.txt", c.listing);
    // The variable points the fake lsusb at this case's listing. It is restored when the loop
    // iteration ends.
    EnvFor listing("FAKE_LSUSB_OUTPUT", (root.path() / "lsusb.txt").string());
    // The node left by the previous case is removed first, so each case starts from its own state.
    fs::remove_all(lp0);
    if (c.lp0 == Node::Writable)
      write_all(lp0, "");
    else if (c.lp0 == Node::Refusing)
      fs::create_directory(lp0); // refuses writing, even to root
    // Calls are cleared, so the ListPrinters check below sees only this Detect.
    Sim::clear_calls();

    g_signal_emit_by_name(child("detect_button"), "clicked");
    wait_for_dialog();
    GtkWidget* shown = dialog();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(compat::alert_dialog_heading(shown), c.heading);
    // Only the "Permission needed" verdict offers the permission response, and it is then the
    // default one.
    EXPECT_EQ(compat::alert_dialog_has_response(shown, "fix"), c.offers_fix);
    EXPECT_EQ(compat::alert_dialog_default_response(shown), c.offers_fix ? "fix" : "");
    EXPECT_TRUE(compat::alert_dialog_has_response(shown, "close"));
    // `rfind(…, 0) == 0` checks that the report begins with the lsusb section showing this case's
    // line.
    EXPECT_EQ(view_text(form()).rfind("=== USB enumeration (lsusb) ===\n" + c.report_line, 0), 0u)
        << view_text(form());
    // The list was read again before the probe, and Detect works again.
    EXPECT_FALSE(Sim::calls("ListPrinters").empty());
    EXPECT_TRUE(gtk_widget_get_sensitive(child("detect_button")));
    escape();
  }
  // Detect only reports. No case starts pkexec.
  EXPECT_TRUE(fake_runs("pkexec").empty());
}

TEST_F(PrinterDialogsTest, RefreshPermissionsFromTheDetectionDialogThenCopyItsReport) {
  TempDir root;
  // A directory where lp0 should be refuses writing, which gives the "Permission needed" verdict.
  fs::create_directories(root.path() / "dev/usb/lp0"); // refuses writing
  open_window();
  vexl_printers_page_set_usb_probe(
      VEXL_PRINTERS_PAGE(printers()),
      {.dev_usb = root.path() / "dev/usb", .sys_usbmisc = root.path() / "none"});
  clear_fake_runs();

  g_signal_emit_by_name(child("detect_button"), "clicked");
  wait_for_dialog();
  ASSERT_EQ(compat::alert_dialog_heading(dialog()), "Permission needed");
  const std::string report = view_text(form());
  click(form(), "Copy report");
  // The clipboard gets exactly the report shown in the view.
  EXPECT_EQ(clipboard_text(), report);
  EXPECT_EQ(toasts_, std::vector<std::string>{"Report copied to clipboard"});

  toasts_.clear();
  // A refresh replaces the printer rows, so the old row being finalized is how the test sees the
  // list reread.
  Gone old_row(row_of("Zebra ZT411"));
  respond("fix");
  ASSERT_TRUE(pump_until([this] { return !toasts_.empty(); }));
  EXPECT_EQ(toasts_,
            std::vector<std::string>{"Printer permissions refreshed. Try printing again."});
  // The whole udevadm sequence runs as one `sh -c` argument. In the logged run every space and &
  // in it appears backslash-escaped.
  EXPECT_EQ(fake_runs("pkexec"),
            std::vector<std::string>{
                "pkexec sh -c udevadm\\ control\\ --reload-rules\\ \\&\\&\\ udevadm\\ trigger\\ "
                "--subsystem-match=usb\\ --action=add\\ --attr-match=idVendor=0a5f\\ \\&\\&\\ "
                "udevadm\\ trigger\\ --subsystem-match=usbmisc\\ --action=add"});
  // A success reads the printer list again.
  EXPECT_TRUE(pump_until([&] { return old_row(); }));
  EXPECT_TRUE(gtk_widget_get_sensitive(child("fix_permissions_button")));
}

// The agent has looked at the USB bus for its list before lsusb runs; Detect
// waits meanwhile, and a second click starts nothing.
TEST_F(PrinterDialogsTest, DetectionListsThePrintersBeforeLsusbRuns) {
  TempDir root;
  fs::create_directories(root.path() / "dev/usb");
  open_window();
  vexl_printers_page_set_usb_probe(
      VEXL_PRINTERS_PAGE(printers()),
      {.dev_usb = root.path() / "dev/usb", .sys_usbmisc = root.path() / "none"});
  // ListPrinters is held back 400 ms, leaving a window in which a second click and an early lsusb
  // could show up.
  Sim::delay("ListPrinters", 400);
  clear_fake_runs();

  GtkWidget* detect = child("detect_button");
  g_signal_emit_by_name(detect, "clicked");
  EXPECT_TRUE(button_waits(detect));
  g_signal_emit_by_name(detect, "clicked");
  // After 200 ms the delay is still running, so lsusb must not have started and no dialog may be
  // open yet.
  pump_until([] { return false; }, 200ms);
  EXPECT_TRUE(fake_runs("lsusb").empty()) << "lsusb ran before the printers were listed";
  EXPECT_TRUE(compat::open_alert_dialogs().empty());

  wait_for_dialog();
  // One lsusb run and one dialog show that the second click started nothing.
  EXPECT_EQ(fake_runs("lsusb").size(), 1u);
  EXPECT_EQ(compat::open_alert_dialogs().size(), 1u);
  EXPECT_TRUE(gtk_widget_get_sensitive(detect));
  EXPECT_EQ(text_of(gtk_button_get_label(GTK_BUTTON(detect))), "Detect");
}

TEST_F(PrinterDialogsTest, CancelledOrFailedAuthenticationToastsAndDoesNotRefresh) {
  open_window();
  struct Case {
    const char* exit;
    const char* err;
    std::string toast;
    std::string log;
  };
  // Exit status 126 gives the cancelled toast and 127 the failed one. Each logs pkexec's stderr
  // quoted, with the newline escaped.
  const Case cases[] = {
      {"126", "",
       "Permission refresh cancelled. Click Refresh again and authenticate when prompted.",
       "pkexec exit=126 stderr=\"\""},
      {"127", "Error executing command as another user: Not authorized\n",
       "Authentication failed. Try Refresh again with the correct password.",
       "pkexec exit=127 stderr=\"Error executing command as another user: Not authorized\\n\""},
  };
  GtkWidget* button = child("fix_permissions_button");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exit);
    // The fake pkexec exits with the case's status and writes the case's stderr.
    EnvFor exit("FAKE_PKEXEC_EXIT", c.exit);
    EnvFor err("FAKE_PKEXEC_STDERR", c.err);
    toasts_.clear();
    clear_fake_runs();
    // The row must outlive the click: a failed refresh reads no list.
    Gone old_row(row_of("Zebra ZT411"));

    const std::string log = logged_by([&] {
      g_signal_emit_by_name(button, "clicked");
      // Waiting until pkexec ends; the main loop runs meanwhile.
      EXPECT_TRUE(button_waits(button));
      g_signal_emit_by_name(button, "clicked"); // ignored
      ASSERT_TRUE(pump_until([this] { return !toasts_.empty(); }));
    });
    EXPECT_EQ(toasts_, std::vector<std::string>{c.toast});
    EXPECT_NE(log.find(" WARN" + std::string(kLogPrefix) + c.log + "\n"), std::string::npos) << log;
    EXPECT_EQ(fake_runs("pkexec").size(), 1u);
    EXPECT_TRUE(gtk_widget_get_sensitive(button));
    // The old row is still alive, so no refresh happened.
    EXPECT_FALSE(old_row());
  }
}

// --- Offset and quality -------------------------------------------------------

TEST_F(PrinterDialogsTest, OffsetIsReadSavedAndReset) {
  open_window();
  // A printer answers in its own time: the dialog waits, the window does not.
  Sim::delay("GetPrintOffset", 300);
  Sim::delay("SetPrintOffset", 300);
  constexpr std::size_t kOffset = 2;
  click_row_button("Zebra ZT411", kOffset);
  EXPECT_EQ(compat::alert_dialog_heading(dialog()), "Print offset · Zebra ZT411");
  EXPECT_EQ(compat::alert_dialog_default_response(dialog()), "save");
  const auto spins = all_of_type(form(), GTK_TYPE_SPIN_BUTTON);
  ASSERT_EQ(spins.size(), 2u);
  // The fields stay insensitive until the read answers.
  EXPECT_FALSE(gtk_widget_is_sensitive(spins[0]));
  EXPECT_FALSE(compat::alert_dialog_response_enabled(dialog(), "save"));
  EXPECT_FALSE(compat::alert_dialog_response_enabled(dialog(), "reset"));
  // A single spinner in the form shows the read in progress.
  EXPECT_EQ(spinning(form()).size(), 1u);
  wait_for_values();
  // These are the kNet printer's offsets as the simulated agent reports them.
  EXPECT_EQ(spin_values(form()), (std::vector<int>{5, -3}));
  EXPECT_TRUE(gtk_widget_is_sensitive(spins[0]));
  EXPECT_TRUE(compat::alert_dialog_response_enabled(dialog(), "reset"));
  EXPECT_TRUE(spinning(form()).empty());
  // The hints match 0.125 mm per dot: 5 gives +0.625, shown as "+0.63", and −3 gives −0.375, shown
  // as "−0.38".
  EXPECT_TRUE(contains(label_texts(form()), "≈ +0.63 mm"));
  EXPECT_TRUE(contains(label_texts(form()), "≈ -0.38 mm"));

  // The hint follows the value; a value typed beyond the limit is held at it.
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(spins[0]), 10);
  // 10 dots × 0.125 mm = 1.25 mm.
  EXPECT_TRUE(contains(label_texts(form()), "≈ +1.25 mm"));
  // The typed 250 is past the limit of 200. It is held at 200, which is the value SetPrintOffset
  // receives below.
  gtk_editable_set_text(GTK_EDITABLE(spins[1]), "250");
  Sim::clear_calls();
  Gone old_row(row_of("Zebra ZT411"));
  // Responding directly, rather than through `respond`, leaves the dialog open so the saving state
  // can be inspected.
  compat::alert_dialog_respond(dialog(), "save");
  // Saving: the dialog stays, Save spins, nothing answers it again, and
  // Escape does not close it.
  EXPECT_TRUE(compat::form_dialog_waiting(dialog()));
  for (const char* id : {"cancel", "reset", "save"})
    EXPECT_FALSE(compat::alert_dialog_response_enabled(dialog(), id)) << id;
  const auto save_spinner = spinning(dialog());
  ASSERT_EQ(save_spinner.size(), 1u);
  EXPECT_NE(gtk_widget_get_ancestor(save_spinner[0], GTK_TYPE_BUTTON), nullptr);
  compat::alert_dialog_close(dialog());
  // The close request is given 50 ms to take effect. The dialog still being open shows it was
  // ignored.
  pump_until([] { return false; }, 50ms);
  EXPECT_EQ(compat::open_alert_dialogs().size(), 1u);
  EXPECT_TRUE(toasts_.empty());
  ASSERT_TRUE(pump_until([] { return compat::open_alert_dialogs().empty(); }));
  // Arguments are recorded as text: the uid, then X, then Y.
  EXPECT_EQ(call_args("SetPrintOffset"),
            (std::vector<std::vector<std::string>>{{kNet, "10", "200"}}));
  EXPECT_EQ(toasts_, std::vector<std::string>{"Offset for Zebra ZT411: +10, +200 dots"});
  // The page reads its list again after a save, which finalizes the old row.
  EXPECT_TRUE(pump_until([&] { return old_row(); })) << "the page was not refreshed";

  // Reset writes zeros, whatever the fields hold.
  toasts_.clear();
  Sim::clear_calls();
  click_row_button("Zebra ZT411", kOffset);
  wait_for_values();
  // The dialog reads back the 10 and 200 saved above.
  EXPECT_EQ(spin_values(form()), (std::vector<int>{10, 200}));
  respond("reset");
  // Reset writes 0, 0, even though the fields still held 10 and 200.
  EXPECT_EQ(call_args("SetPrintOffset"), (std::vector<std::vector<std::string>>{{kNet, "0", "0"}}));
  EXPECT_EQ(toasts_, std::vector<std::string>{"Offset cleared for Zebra ZT411"});

  // Escape saves nothing.
  toasts_.clear();
  Sim::clear_calls();
  click_row_button("Zebra ZT411", kOffset);
  wait_for_values();
  escape();
  EXPECT_TRUE(Sim::calls("SetPrintOffset").empty());
  EXPECT_TRUE(toasts_.empty());
}

TEST_F(PrinterDialogsTest, AnAlignmentLabelIsPreviewedForThePrinterAndSentFromThePreview) {
  open_window();
  // The row's spinners stop once the printer's record, with its media size, has arrived. The
  // preview needs that size.
  ASSERT_TRUE(pump_until([&] {
    GtkWidget* row = row_of("Zebra ZT411");
    return row != nullptr && spinning(row).empty();
  })) << "the printer's record never came";
  // PrintZpl is held back 300 ms, so the alignment button can be seen waiting after the preview
  // closes.
  Sim::delay("PrintZpl", 300);
  // Button index 2 opens the offset dialog, which holds the alignment-label button.
  click_row_button("Zebra ZT411", 2);
  GtkWidget* button = find_by_type_and_text(form(), GTK_TYPE_BUTTON, "Print alignment label…");
  ASSERT_NE(button, nullptr);
  EXPECT_FALSE(gtk_widget_is_sensitive(button)) << "the label states the offset it has not read";
  wait_for_values();
  ASSERT_TRUE(gtk_widget_is_sensitive(button));
  g_signal_emit_by_name(button, "clicked");

  // Drawn for the printer's media from its record, nothing printed yet.
  const auto named = [](GtkWidget* root, const char* name) {
    return find_child(
        root, [name](GtkWidget* w) { return g_strcmp0(gtk_widget_get_name(w), name) == 0; });
  };
  const auto label_of = [&](GtkWidget* root, const char* name) {
    GtkWidget* label = named(root, name);
    return std::string(label != nullptr ? gtk_label_get_text(GTK_LABEL(label)) : "<none>");
  };
  GtkWidget* preview = nullptr;
  // The preview is ready once its size label holds text. Until then it may be absent or empty.
  ASSERT_TRUE(pump_until(
      [&] {
        const auto open = compat::open_window_dialogs();
        preview = open.size() == 1 ? open[0] : nullptr;
        return preview != nullptr && label_of(preview, "preview-size") != "<none>" &&
               !label_of(preview, "preview-size").empty();
      },
      15s));
  EXPECT_EQ(label_of(preview, "preview-subtitle"), "Alignment label · Zebra ZT411 · 300 dpi");
  EXPECT_EQ(label_of(preview, "preview-size"),
            "4.16 \u00d7 3.00 in \u00b7 1248 \u00d7 900 dots at 300 dpi");
  EXPECT_EQ(label_of(preview, "preview-not-shown"), "Every command is shown.");
  EXPECT_TRUE(Sim::printed_jobs().empty());

  GtkWidget* send = named(preview, "preview-send");
  ASSERT_NE(send, nullptr);
  EXPECT_EQ(text_of(gtk_widget_get_tooltip_text(send)), "Send to Zebra ZT411");
  g_signal_emit_by_name(send, "clicked");
  // Sending closes the preview, while the delayed PrintZpl keeps the alignment button waiting.
  EXPECT_TRUE(pump_until([] { return compat::open_window_dialogs().empty(); }));
  EXPECT_TRUE(button_waits(button)) << "the printer takes its time";
  ASSERT_TRUE(pump_until([this] { return !toasts_.empty(); }));
  EXPECT_EQ(toasts_, std::vector<std::string>{"Alignment label sent to Zebra ZT411"});
  EXPECT_FALSE(button_waits(button));
  const auto jobs = Sim::printed_jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].uid, kNet);
  // The job carries the media's ^PW and ^LL, and the offset read from the printer, 5 and −3.
  EXPECT_NE(jobs[0].bytes.find("^PW1248^LL900"), std::string::npos) << jobs[0].bytes;
  EXPECT_NE(jobs[0].bytes.find("Offset now: X +5, Y -3 dots"), std::string::npos) << jobs[0].bytes;
  EXPECT_TRUE(Sim::calls("SetPrintOffset").empty()) << "printing the label saves nothing";
  escape();
}

TEST_F(PrinterDialogsTest, AnOffsetTheAgentCannotReadStartsAtZeroAndAFailedSaveIsReported) {
  open_window();
  Sim::fail("GetPrintOffset", kAgentError, "no printer");
  Sim::fail("SetPrintOffset", kAgentError, "no printer");
  const std::string opening = logged_by([&] {
    // This row's printer is the `kUsb` one, as the error text below shows.
    click_row_button("Zebra ZD421-203dpi", 2);
    wait_for_values();
  });
  // When the read fails, the fields start at 0, 0.
  EXPECT_EQ(spin_values(form()), (std::vector<int>{0, 0}));
  // A failed read is neither logged nor toasted.
  EXPECT_EQ(opening.find("get_print_offset"), std::string::npos) << opening;
  EXPECT_TRUE(toasts_.empty());

  Gone old_row(row_of("Zebra ZT411"));
  const std::string saving = logged_by([&] { respond("save"); });
  // The same error text appears in both the toast and the WARN log line.
  const std::string error =
      "SetPrintOffset(" + std::string(kUsb) + ", 0, 0): " + kAgentError + ": no printer";
  EXPECT_EQ(toasts_, std::vector<std::string>{"Could not save offset: " + error});
  EXPECT_NE(saving.find(" WARN" + std::string(kLogPrefix) + "set_print_offset(" + kUsb +
                        "): " + error + "\n"),
            std::string::npos)
      << saving;
  // A failed save reads no list, so the old row lives on.
  EXPECT_FALSE(old_row());
}

TEST_F(PrinterDialogsTest, QualityPresetIsSavedOnlyOnSave) {
  open_window();
  constexpr std::size_t kQuality = 1;
  // The agent reports 0 and 0 for this printer: not set.
  click_row_button("Zebra ZQ520", kQuality);
  wait_for_values();
  EXPECT_EQ(compat::alert_dialog_heading(dialog()), "Print quality · Zebra ZQ520");
  // Reported values of 0 and 0 mean nothing is set, and the dialog then shows 4 and 15.
  EXPECT_EQ(spin_values(form()), (std::vector<int>{4, 15}));
  click(form(), "Quality");
  // The "Quality" preset sets speed 1 and darkness 30.
  EXPECT_EQ(spin_values(form()), (std::vector<int>{1, 30}));
  // Closing discards the preset, so nothing is written.
  escape();
  EXPECT_TRUE(Sim::calls("SetPrintQuality").empty());

  click_row_button("Zebra ZQ520", kQuality);
  wait_for_values();
  EXPECT_EQ(spin_values(form()), (std::vector<int>{4, 15}));
  click(form(), "Quality");
  respond("save");
  EXPECT_EQ(call_args("SetPrintQuality"),
            (std::vector<std::vector<std::string>>{{kBt, "byte 0x01", "byte 0x1e"}}));
  EXPECT_EQ(toasts_, std::vector<std::string>{"Zebra ZQ520: speed 1 IPS, darkness 30 (saved)"});
}

// A printer holding values beyond what the fields can hold: the dialog says
// what it reported, and Save writes nothing until the user changes a field
// (the fields show the limits, which are not the printer's values).
TEST_F(PrinterDialogsTest, ReportedValuesBeyondTheFieldsAreSaidAndNotSavedUnchanged) {
  open_window();
  struct Case {
    const char* fields;
    std::size_t button;
    const char* set_method;
    std::vector<int> shown;
    std::string note;
    int changed;
    std::vector<std::string> saved;
  } cases[] = {
      {R"({"offset": [2147483647, -3]})",
       2,
       "SetPrintOffset",
       {200, -3},
       "The printer reports a horizontal offset of +2147483647 dots, outside what can be set "
       "here (-200 to +200).",
       -10,
       {kNet, "200", "-10"}},
      {R"({"quality": [255, 255]})",
       1,
       "SetPrintQuality",
       {14, 30},
       "The printer reports a speed of 255 inches/sec, outside what can be set here (1 to 14). "
       "The printer reports a darkness of 255, outside what can be set here (0 to 30).",
       20,
       {kNet, "byte 0x0e", "byte 0x14"}},
  };
  // The fields become sensitive once the printer's values are in them.
  const auto values_read = [] {
    // The form's first spin button turning sensitive marks the end of the read, even while Save
    // stays disabled.
    const auto spins = all_of_type(form(), GTK_TYPE_SPIN_BUTTON);
    return !spins.empty() && gtk_widget_is_sensitive(spins[0]);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set_method);
    // This replaces the kNet printer's reported fields with the case's JSON for the reads that
    // follow.
    Sim::set_printer(kNet, c.fields);
    Sim::clear_calls();
    toasts_.clear();
    click_row_button("Zebra ZT411", c.button);
    ASSERT_TRUE(pump_until(values_read));
    // Reported values past a limit are held at it. The offset becomes 200 and −3, and the quality
    // becomes 14 and 30.
    EXPECT_EQ(spin_values(form()), c.shown);
    const std::string note = c.note + " Save is available once you change a value.";
    EXPECT_TRUE(contains(label_texts(form()), note)) << testing::PrintToString(label_texts(form()));
    EXPECT_FALSE(compat::alert_dialog_response_enabled(dialog(), "save"));
    escape();
    EXPECT_TRUE(Sim::calls(c.set_method).empty());

    // A change is the user's choice: Save writes the fields as shown.
    click_row_button("Zebra ZT411", c.button);
    ASSERT_TRUE(pump_until(values_read));
    EXPECT_FALSE(compat::alert_dialog_response_enabled(dialog(), "save"));
    const auto spins = all_of_type(form(), GTK_TYPE_SPIN_BUTTON);
    ASSERT_EQ(spins.size(), 2u);
    // For the offset case, Y = −10 is saved with X held at 200. For the quality case, darkness
    // becomes 20 (0x14) and speed stays 14 (0x0e).
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(spins[1]), c.changed);
    EXPECT_TRUE(compat::alert_dialog_response_enabled(dialog(), "save"));
    respond("save");
    EXPECT_EQ(call_args(c.set_method), std::vector<std::vector<std::string>>{c.saved});
  }

  // Within the limits the dialog says nothing more and saves at once.
  Sim::clear_calls();
  click_row_button("Zebra ZT411", 2);
  wait_for_values();
  for (const std::string& text : label_texts(form()))
    EXPECT_EQ(text.find("The printer reports"), std::string::npos) << text;
  respond("save");
  EXPECT_EQ(call_args("SetPrintOffset"),
            (std::vector<std::vector<std::string>>{{kNet, "200", "-10"}}));
}

// --- Network printers -----------------------------------------------------------

TEST_F(PrinterDialogsTest, AScanListsItsResultsAndAClickFillsTheFields) {
  open_window();
  // The scan is held back 300 ms, so the waiting state can be checked.
  Sim::delay("ScanNetworkPrinters", 300);
  g_signal_emit_by_name(child("add_network_button"), "clicked");
  ASSERT_EQ(compat::alert_dialog_heading(dialog()), "Add a network printer");
  // The Name field is prefilled with "Warehouse ZD421".
  EXPECT_EQ(editable_text(form(), "Name"), "Warehouse ZD421");
  GtkWidget* status =
      find_by_type_and_text(form(), GTK_TYPE_LABEL, "Click Scan to look for printers.");
  ASSERT_NE(status, nullptr);
  GtkWidget* scan = find_by_type_and_text(form(), GTK_TYPE_BUTTON, "Scan network");

  // Surrounding spaces are trimmed. The scan receives the bare address.
  set_editable_text(form(), "Printer IP on another segment (optional)", "  10.20.30.7 ");
  bool ticked = false;
  // This 50 ms timer sets the flag only if the main loop keeps running while the 300 ms scan is
  // pending. The comma expression sets the flag and returns `G_SOURCE_REMOVE`.
  g_timeout_add(
      50, [](gpointer flag) { return *static_cast<bool*>(flag) = true, G_SOURCE_REMOVE; }, &ticked);
  g_signal_emit_by_name(scan, "clicked");
  EXPECT_EQ(text_of(gtk_label_get_text(GTK_LABEL(status))), "Scanning…");
  EXPECT_TRUE(button_waits(scan));
  g_signal_emit_by_name(scan, "clicked"); // ignored while the first one runs
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_sensitive(scan); }));
  EXPECT_TRUE(ticked) << "the main loop was held during the scan";
  EXPECT_EQ(text_of(gtk_label_get_text(GTK_LABEL(status))),
            "Found 4 printers. Click one to fill the fields below.");
  // The extra segment is passed as a list, written here in GVariant text form.
  EXPECT_EQ(call_args("ScanNetworkPrinters"),
            (std::vector<std::vector<std::string>>{{"['10.20.30.7']"}}));

  const auto rows = scan_results();
  ASSERT_EQ(rows.size(), 4u);
  struct Expected {
    std::string name, detail, pill, pill_class;
    bool tooltip;
  };
  // Each row shows its name, a detail line and a pill. Only the IPP row has a tooltip.
  const Expected expected[] = {
      {"Zebra ZT411", "192.168.1.50:9100  ·  firmware V92.21.26Z", "RAW", "accent", false},
      {"Zebra ZD421 (office)", "192.168.1.61:9100  ·  firmware V93.21.26Z", "MDNS", "success",
       false},
      {"Zebra ZSB-DP14", "192.168.1.77:631  ·  IPP transport (no live status probes)", "IPP",
       "warning", true},
      {"Zebra ZD620", "10.20.30.23:9100  ·  firmware V84.20.23Z", "SWEEP", "accent", false},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    const auto labels = all_of_type(rows[i], GTK_TYPE_LABEL);
    // Each result row holds exactly three labels: name, detail and pill, in that order.
    ASSERT_EQ(labels.size(), 3u);
    EXPECT_EQ(text_of(gtk_label_get_text(GTK_LABEL(labels[0]))), expected[i].name);
    EXPECT_EQ(text_of(gtk_label_get_text(GTK_LABEL(labels[1]))), expected[i].detail);
    EXPECT_EQ(text_of(gtk_label_get_text(GTK_LABEL(labels[2]))), expected[i].pill);
    EXPECT_TRUE(gtk_widget_has_css_class(labels[2], "pill"));
    EXPECT_TRUE(gtk_widget_has_css_class(labels[2], expected[i].pill_class.c_str()));
    EXPECT_EQ(gtk_widget_get_tooltip_text(rows[i]) != nullptr, expected[i].tooltip);
  }

  // Activating a result fills the name, host and port fields. The next activation replaces the
  // host and the port.
  activate_list_item(results_view(), 1);
  EXPECT_EQ(editable_text(form(), "Name"), "Zebra ZD421 (office)");
  EXPECT_EQ(editable_text(form(), "Host or IP"), "192.168.1.61");
  EXPECT_EQ(compat::spin_row_get_value(port_row(form())), 9100);
  activate_list_item(results_view(), 2);
  EXPECT_EQ(editable_text(form(), "Host or IP"), "192.168.1.77");
  EXPECT_EQ(compat::spin_row_get_value(port_row(form())), 631);

  // The name can still be changed before adding.
  set_editable_text(form(), "Name", "Front desk");
  const std::string log = logged_by([&] { respond("add"); });
  EXPECT_EQ(call_args("AddNetworkPrinter"),
            (std::vector<std::vector<std::string>>{{"Front desk", "192.168.1.77", "uint16 631"}}));
  EXPECT_NE(log.find(" INFO" + std::string(kLogPrefix) +
                     "AddNetworkPrinter → added net:192.168.1.77:631 (Front desk)\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(toasts_, std::vector<std::string>{"Added Front desk (192.168.1.77:631)"});
  // Every page is refreshed, the Printers page with the new printer.
  EXPECT_FALSE(Sim::calls("ListOrigins").empty());
  EXPECT_TRUE(pump_until([&] { return row_of("Front desk") != nullptr; }));
}

// A sweep of a /24 takes longer than any query may: the scan has no bound of
// its own and lists what it found however long it took.
TEST_F(PrinterDialogsTest, ASweepLongerThanAQueryStillListsItsPrinters) {
  open_window();
  // The scan answers 500 ms after `dbus::bound::kQuery` has run out, and the test waits up to 15 s
  // for it.
  Sim::delay("ScanNetworkPrinters", dbus::bound::kQuery.count() + 500);
  g_signal_emit_by_name(child("add_network_button"), "clicked");
  GtkWidget* scan = find_by_type_and_text(form(), GTK_TYPE_BUTTON, "Scan network");
  g_signal_emit_by_name(scan, "clicked");
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_sensitive(scan); }, 15s));
  EXPECT_EQ(scan_results().size(), 3u);
}

TEST_F(PrinterDialogsTest, ScanTextsFromTheNetworkShowReadablyAndAFailedScanSaysWhy) {
  open_window();
  Sim::set_reply("ScanNetworkPrinters", "a(ssqsss)",
                 R"([[["Dock\u202egnp.exe", "10.0.0.9", 9100, "m", "V1\nforged", "raw"]]])");
  g_signal_emit_by_name(child("add_network_button"), "clicked");
  GtkWidget* scan = find_by_type_and_text(form(), GTK_TYPE_BUTTON, "Scan network");
  g_signal_emit_by_name(scan, "clicked");
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_sensitive(scan); }));
  const auto rows = scan_results();
  ASSERT_EQ(rows.size(), 1u);
  const auto texts = label_texts(rows[0]);
  EXPECT_TRUE(contains(texts, "Dock\\u{202E}gnp.exe"));
  EXPECT_TRUE(contains(texts, "10.0.0.9:9100  ·  firmware V1\\u{000A}forged"));
  activate_list_item(results_view(), 0);
  // The escaped form, not the raw text, is what fills the Name field.
  EXPECT_EQ(editable_text(form(), "Name"), "Dock\\u{202E}gnp.exe");

  Sim::fail("ScanNetworkPrinters", kAgentError, "no route");
  const std::string log = logged_by([&] {
    g_signal_emit_by_name(scan, "clicked");
    // The old results are cleared as soon as the new scan starts.
    EXPECT_TRUE(scan_results().empty());
    ASSERT_TRUE(pump_until([&] { return gtk_widget_get_sensitive(scan); }));
  });
  const std::string error =
      "ScanNetworkPrinters(extra=[]): " + std::string(kAgentError) + ": no route";
  EXPECT_TRUE(contains(label_texts(form()), "Scan failed: " + error));
  EXPECT_TRUE(scan_results().empty());
  EXPECT_NE(log.find(" WARN" + std::string(kLogPrefix) + "scan_network_printers: " + error + "\n"),
            std::string::npos)
      << log;
}

TEST_F(PrinterDialogsTest, AddWithoutNameUsesTheHostAndWithoutHostSendsNothing) {
  open_window();
  struct Case {
    const char* name;
    const char* host;
    std::vector<std::vector<std::string>> sent;
    std::string toast;
  };
  // An empty name is sent as empty, and the toast uses the host. A blank host sends nothing and
  // toasts instead.
  const Case cases[] = {
      {"", " 10.0.0.9 ", {{"", "10.0.0.9", "uint16 9100"}}, "Added 10.0.0.9 (10.0.0.9:9100)"},
      {"Dock", "   ", {}, "Host is required — pick a discovered printer or enter one."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.toast);
    toasts_.clear();
    Sim::clear_calls();
    g_signal_emit_by_name(child("add_network_button"), "clicked");
    set_editable_text(form(), "Name", c.name);
    set_editable_text(form(), "Host or IP", c.host);
    // The dialog closes whether the add is sent or refused.
    respond("add"); // closes the dialog either way
    EXPECT_EQ(call_args("AddNetworkPrinter"), c.sent);
    EXPECT_EQ(toasts_, std::vector<std::string>{c.toast});
  }
}

TEST_F(PrinterDialogsTest, RemovalAsksFirstAndCancelIsTheDefault) {
  open_window();
  // Button index 4 is remove.
  constexpr std::size_t kRemove = 4;
  click_row_button("Zebra ZT411", kRemove);
  EXPECT_EQ(compat::alert_dialog_heading(dialog()), "Remove Zebra ZT411?");
  // Cancel is the default, so Enter removes nothing.
  EXPECT_EQ(compat::alert_dialog_default_response(dialog()), "cancel");
  respond("cancel");
  EXPECT_TRUE(Sim::calls("RemoveNetworkPrinter").empty());
  EXPECT_TRUE(toasts_.empty());

  Sim::clear_calls();
  // The removal is held back 300 ms. The dialog waits open, with no toast, until it answers.
  Sim::delay("RemoveNetworkPrinter", 300);
  click_row_button("Zebra ZT411", kRemove);
  compat::alert_dialog_respond(dialog(), "remove");
  EXPECT_TRUE(compat::form_dialog_waiting(dialog()));
  EXPECT_TRUE(toasts_.empty());
  ASSERT_TRUE(pump_until([] { return compat::open_alert_dialogs().empty(); }));
  EXPECT_EQ(call_args("RemoveNetworkPrinter"), (std::vector<std::vector<std::string>>{{kNet}}));
  EXPECT_EQ(toasts_, std::vector<std::string>{"Removed Zebra ZT411"});
  EXPECT_FALSE(Sim::calls("ListOrigins").empty());
  // The refresh drops the removed printer's row.
  EXPECT_TRUE(pump_until([&] { return row_of("Zebra ZT411") == nullptr; }));
}

// --- Diagnostics and Bluetooth ----------------------------------------------------

TEST_F(PrinterDialogsTest, DiagnosticsShowReadablyAndCopyAsReceived) {
  open_window();
  // The raw reply keeps \r\n and the U+202E character. It is what the clipboard must receive.
  const std::string reply = "~HS\r\n030,0,0\tA\u202eB\n";
  Sim::set_reply("GetDiagnostics", "s", R"(["~HS\r\n030,0,0\tA\u202eB\n"])");
  Sim::delay("GetDiagnostics", 300);
  // Button index 0 is Diagnostics on the `kUsb` printer's row.
  GtkWidget* button = row_button("Zebra ZD421-203dpi", 0);
  g_signal_emit_by_name(button, "clicked");
  EXPECT_TRUE(button_waits(button));
  g_signal_emit_by_name(button, "clicked"); // ignored while the first one runs
  // The dialog opens only when the reply arrives.
  EXPECT_TRUE(compat::open_alert_dialogs().empty());
  wait_for_dialog();
  EXPECT_EQ(Sim::calls("GetDiagnostics").size(), 1u);
  EXPECT_TRUE(gtk_widget_get_sensitive(button));
  EXPECT_EQ(text_of(gtk_button_get_label(GTK_BUTTON(button))), "Diagnostics");
  EXPECT_EQ(compat::alert_dialog_heading(dialog()), "Diagnostics · Zebra ZD421-203dpi");
  // The view shows \r\n as \n, keeps the tab, and escapes U+202E.
  EXPECT_EQ(view_text(form()), "~HS\n030,0,0\tA\\u{202E}B\n");
  click(form(), "Copy report");
  EXPECT_EQ(clipboard_text(), reply);
  EXPECT_EQ(toasts_, std::vector<std::string>{"Diagnostics copied to clipboard"});
  respond("close");

  toasts_.clear();
  Sim::fail("GetDiagnostics", kAgentError, "offline");
  const std::string log = logged_by([&] {
    g_signal_emit_by_name(button, "clicked");
    ASSERT_TRUE(pump_until([this] { return !toasts_.empty(); }));
  });
  // A failed read opens no dialog. It toasts and logs the same error instead.
  EXPECT_TRUE(compat::open_alert_dialogs().empty());
  const std::string error =
      "GetDiagnostics(" + std::string(kUsb) + "): " + kAgentError + ": offline";
  EXPECT_EQ(toasts_, std::vector<std::string>{"Diagnostics failed: " + error});
  EXPECT_NE(log.find(" WARN" + std::string(kLogPrefix) + "get_diagnostics(" + kUsb + "): " + error +
                     "\n"),
            std::string::npos)
      << log;
  EXPECT_TRUE(gtk_widget_get_sensitive(button));
}

TEST_F(PrinterDialogsTest, BluetoothOpensTheFirstSettingsPanelOnPath) {
  open_window();
  const char* const kOpened = "Opened your system's Bluetooth settings";
  const char* const kFailed =
      "Couldn't open Bluetooth settings — open it from your system menu, then pair the printer "
      "there.";
  struct Case {
    std::vector<std::string> programs;     // on PATH, in this order
    std::vector<std::string> unexecutable; // on PATH too, but not executable
    std::string run;                       // what was started; empty: nothing
    std::string toast;
    std::string log;
  };
  // The first program from the known list that is found on PATH is started with "bluetooth". A
  // program listed after it is never started.
  const Case cases[] = {
      {{"gnome-control-center", "blueman-manager"},
       {},
       "gnome-control-center bluetooth",
       kOpened,
       ""},
      {{"systemsettings5", "blueman-manager"}, {}, "systemsettings5 bluetooth", kOpened, ""},
      {{}, {}, "", kFailed, "no known Bluetooth settings panel found on PATH"},
      {{"systemsettings5"}, {"kcmshell6"}, "", kFailed, "Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.run + c.log);
    TempDir bin;
    for (const std::string& program : c.programs) {
      // Builtins only: PATH holds nothing else.
      write_all(bin.path() / program,
                "#!/bin/sh\nprintf '%s\\n' \"${0##*/} $*\" >>\"$VEXL_FAKE_LOG\"\n");
      // `owner_all` makes the fake executable. The unexecutable files below keep their default
      // mode.
      fs::permissions(bin.path() / program, fs::perms::owner_all);
    }
    for (const std::string& program : c.unexecutable)
      write_all(bin.path() / program, "#!/bin/sh\n");
    // PATH holds only this case's directory.
    EnvFor path("PATH", bin.path().string());
    clear_fake_runs();
    toasts_.clear();

    GtkWidget* button = child("pair_bluetooth_button");
    // The toast and the log line come during the click itself. The program starts later.
    const std::string log = logged_by([&] { g_signal_emit_by_name(button, "clicked"); });
    EXPECT_EQ(toasts_, std::vector<std::string>{c.toast});
    EXPECT_TRUE(gtk_widget_get_sensitive(button));
    if (c.log.empty())
      EXPECT_EQ(log.find("open bluetooth settings"), std::string::npos) << log;
    else
      EXPECT_NE(
          log.find(" WARN" + std::string(kLogPrefix) + "open bluetooth settings: " + c.log + "\n"),
          std::string::npos)
          << log;
    if (!c.run.empty()) {
      const std::string program = c.run.substr(0, c.run.find(' '));
      // The program starts asynchronously, so the test waits for its logged run.
      ASSERT_TRUE(pump_until([&] { return !fake_runs(program).empty(); }));
      EXPECT_EQ(fake_runs(program), std::vector<std::string>{c.run});
    }
    EXPECT_TRUE(fake_runs("blueman-manager").empty());
    // The second program may run only in the case where it is the one expected.
    EXPECT_TRUE(fake_runs("systemsettings5").empty() || c.run.starts_with("systemsettings5"));
  }
}

// --- Lifetimes ------------------------------------------------------------------------

// Closing a tuning dialog before the printer answered ends the wait for its
// read: the late answer reaches nothing (a quality read that fails would be
// logged if it did).
TEST_F(PrinterDialogsTest, ATuningDialogClosedBeforeItsReadAnswersIsLeftAlone) {
  open_window();
  struct Case {
    const char* method;
    std::size_t button;
  };
  // Button index 2 reads the offset and button index 1 reads the quality.
  for (const Case& c : {Case{"GetPrintOffset", 2}, Case{"GetPrintQuality", 1}}) {
    SCOPED_TRACE(c.method);
    // The call is held unanswered until `Sim::release`.
    Sim::hang(c.method);
    click_row_button("Zebra ZT411", c.button);
    ASSERT_TRUE(pump_until([&] { return !Sim::calls(c.method).empty(); }));
    EXPECT_FALSE(compat::alert_dialog_response_enabled(dialog(), "save"));
    Gone closed(dialog());
    escape();
    // The dialog must be finalized once closed, even though its read never answered.
    EXPECT_TRUE(pump_until([&] { return closed(); })) << "the dialog outlived its closing";

    // The held call answers with the error "late" when it is released.
    Sim::fail(c.method, kAgentError, "late");
    const std::string log = logged_by([&] {
      // The one held call is released.
      EXPECT_EQ(Sim::release(c.method), 1u);
      pump_until([] { return false; }, 300ms);
    });
    EXPECT_EQ(log.find("late"), std::string::npos) << log;
    EXPECT_TRUE(toasts_.empty());
    // The method's normal behaviour and the call record are restored for the next case.
    Sim::restore(c.method);
    Sim::clear_calls();
  }
}

// A sweep that never answers ends with its dialog: closing the dialog drops
// the call, and an answer that comes anyway reaches nothing.
TEST_F(PrinterDialogsTest, AScanThatNeverAnswersEndsWithItsDialog) {
  Sim::hang("ScanNetworkPrinters");
  open_window();
  g_signal_emit_by_name(child("add_network_button"), "clicked");
  click(form(), "Scan network");
  ASSERT_TRUE(pump_until([] { return !Sim::calls("ScanNetworkPrinters").empty(); }));
  Gone closed(dialog());
  escape();
  // The dialog must be finalized even though the scan call is still pending.
  EXPECT_TRUE(pump_until([&] { return closed(); })) << "the scan held its dialog";

  // Were the call still listened for, its failure would be logged.
  Sim::fail("ScanNetworkPrinters", kAgentError, "late");
  const std::string log = logged_by([] {
    // The held scan answers with an error. Logging it would show that someone still listened.
    EXPECT_EQ(Sim::release("ScanNetworkPrinters"), 1u);
    pump_until([] { return false; }, 300ms);
  });
  EXPECT_EQ(log.find("scan_network_printers"), std::string::npos) << log;
  EXPECT_TRUE(toasts_.empty());
}

TEST_F(PrinterDialogsTest, AScanThatEndsAfterTheWindowClosedIsDropped) {
  Sim::hang("ScanNetworkPrinters");
  open_window();
  g_signal_emit_by_name(child("add_network_button"), "clicked");
  click(form(), "Scan network");
  ASSERT_TRUE(pump_until([] { return !Sim::calls("ScanNetworkPrinters").empty(); }));

  Gone page_gone(printers());
  Gone dialog_gone(dialog());
  // The window is destroyed while the scan is held. `window_` is nulled so the fixture does not
  // touch it again.
  gtk_window_destroy(GTK_WINDOW(window_));
  window_ = nullptr;
  // Pending events run, so the page and the dialog can be finalized.
  pump_pending();
  EXPECT_TRUE(page_gone()) << "the page outlived its window";
  EXPECT_TRUE(dialog_gone()) << "the dialog outlived its window";

  // The agent answers anyway, and nobody listens.
  Sim::clear_calls();
  EXPECT_EQ(Sim::release("ScanNetworkPrinters"), 1u);
  pump_until([] { return false; }, 300ms);
  // No calls are recorded after the late answer, so nothing reacted to it by calling the agent
  // again.
  EXPECT_TRUE(Sim::calls().empty());
}

} // namespace
} // namespace vexl::test
