// SPDX-License-Identifier: GPL-3.0-or-later
// Shared pieces of the widget tests: a display and a private session bus are
// set up by tools/test; the simulated agent (sim/) runs on that bus.
#pragma once

#include "dbus/agent.hpp"
#include "window/window.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vexl::test {

using namespace std::chrono_literals;

// Iterates the default main context until `condition` holds or the time is
// up; returns the last value of the condition. Never waits a fixed time.
bool pump_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 5s);
// Runs every main-loop event that is ready now, without blocking.
void pump_pending();

// Starts one asynchronous call (`start` gets the handler to pass on) and
// pumps the main loop until it answers; an empty answer when it did not
// within `timeout`.
template <class T, class Start>
std::optional<Result<T>> answer_of(Start start, std::chrono::milliseconds timeout = 40s) {
  auto answer = std::make_shared<std::optional<Result<T>>>();
  start([answer](Result<T> result) { answer->emplace(std::move(result)); });
  pump_until([&] { return answer->has_value(); }, timeout);
  return std::move(*answer);
}

// One recorded call of the simulated agent.
struct Call {
  std::string method;
  // One entry per argument: strings as they are, other values in GVariant
  // text form ("true", "uint16 9100", "[<'a'>]").
  std::vector<std::string> args;
};

// The simulated agent, controlled over its control interface.
class Sim {
public:
  // Starts it (parameters as a JSON object, "{}" for the defaults) and waits
  // until it answers GetVersion.
  static void start(const std::string& params_json = "{}");
  // Stops it and waits until its bus name is gone.
  static void stop();
  static bool running();
  // Back to the starting data and behaviour, with an empty call log.
  static void reset();

  static void set_reply(const std::string& method, const std::string& signature,
                        const std::string& values_json);
  static void fail(const std::string& method, const std::string& error_name,
                   const std::string& message);
  static void hang(const std::string& method);
  static void restore(const std::string& method);
  static void emit_approval(const std::string& origin, const std::string& detail = "");
  static void emit_raw(const std::string& signature, const std::string& values_json);
  static std::vector<Call> calls(const std::string& method = "");
  static void clear_calls();

  // Answers the calls held by hang(); returns how many there were.
  static unsigned release(const std::string& method);
  static void delay(const std::string& method, unsigned milliseconds);
  // Changes fields of a printer, or adds one (a JSON object).
  static void set_printer(const std::string& uid, const std::string& fields_json);
  // Overrides the answer of an HTTP path ("/__demos", "/__demos/x?dpi=300",
  // "*"); status 0 never answers. clear_http() drops every override.
  static void set_http(const std::string& path, int status, const std::string& body);
  static void set_http_bytes(const std::string& path, int status, const std::string& bytes);
  static void clear_http();

  struct PrintedJob {
    std::string uid;
    std::string bytes;
    bool operator==(const PrintedJob&) const = default;
  };
  // Every job PrintZpl printed, oldest first, byte for byte.
  static std::vector<PrintedJob> printed_jobs();

  // The HTTP listener and the two logs.
  static void http_listen(bool listen);
  static void fill_logs(unsigned jobs, unsigned lines);
  static void set_log_note(const std::string& note);
  static std::string web_print(const std::string& origin, const std::string& uid,
                               const std::string& zpl);
};

// An AgentProxy on a new connection to the test bus.
dbus::AgentHandle connect_agent();

// A main window built on the simulated agent, with the toasts it showed.
class WindowFixture : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;
  // Builds the window (wiring and first refreshes included).
  VexlWindow* open_window();
  GtkWidget* page(const char* name) { return vexl_window_get_page(window_, name); }
  GtkWidget* page_by_index(unsigned index) {
    static const char* const names[] = {"status",      "origins", "printers",
                                        "test_prints", "logs",    "about"};
    return index < 6 ? page(names[index]) : nullptr;
  }

  dbus::AgentHandle agent_;
  VexlWindow* window_ = nullptr;
  std::vector<std::string> toasts_;
};

// Finds a descendant widget by its buildable id or widget name, and the
// first descendant of a type whose label/title matches.
GtkWidget* find_child(GtkWidget* root, const std::function<bool(GtkWidget*)>& match);
GtkWidget* find_by_type_and_text(GtkWidget* root, GType type, const std::string& text);
// The object of a template or UI file with this id, bound as a child or not.
GtkWidget* find_by_id(GtkWidget* root, const char* id);
// A nullable C string as text.
inline std::string text_of(const char* text) {
  return text != nullptr ? text : "";
}
std::string subtitle_of(GtkWidget* row);
// Every descendant of `root` (itself included) of `type` or a type below it.
std::vector<GtkWidget*> all_of_type(GtkWidget* root, GType type);
// The texts of the labels under `root`, in widget order.
std::vector<std::string> label_texts(GtkWidget* root);
// The text on the display's clipboard; "<empty clipboard>" or "<no text>".
std::string clipboard_text();
// The direct children of a widget, first to last.
std::vector<GtkWidget*> children(GtkWidget* parent);

// The first list view under `root` (a scan's results, the log), or null.
GtkListView* list_view_under(GtkWidget* root);
// The rows a list view has built, in list order: only those on screen or
// near it, since the view recycles them.
std::vector<GtkWidget*> built_rows(GtkListView* view);
// How many items the list view's model holds, built into rows or not.
guint list_items(GtkListView* view);
// Activates item `position` as a click or Enter on its row does.
void activate_list_item(GtkListView* view, guint position);

// The runs a fake program (tests/fakes/bin) recorded, one line each:
// its name and its arguments.
std::vector<std::string> fake_runs(const std::string& program);
void clear_fake_runs();

} // namespace vexl::test
