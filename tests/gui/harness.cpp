// SPDX-License-Identifier: GPL-3.0-or-later
#include "harness.hpp"

#include "base/gobj.hpp"
#include "compat/compat.hpp"
#include "dbus/connect.hpp"

#include <gio/gio.h>

#include <csignal>
#include <cstdio>
#include <fstream>

namespace vexl::test {
namespace {

// The Sim interface drives replies, failures and fixtures; the Mock interface owns the reset and
// the call log.
constexpr const char* kSimInterface = "com.brevalt.BrowserAgent.Sim";
constexpr const char* kMockInterface = "org.freedesktop.DBus.Mock";

// One session connection is made on first use and kept for the whole process, apart from the
// agents' connections. If connecting fails, the current test fails and the connection stays null.
GDBusConnection* control_bus() {
  static GDBusConnection* bus = [] {
    auto connection = dbus::connect_session();
    EXPECT_TRUE(connection.has_value()) << connection.error().one_line();
    return connection ? connection->release() : nullptr;
  }();
  return bus;
}

// A control call; failures fail the running test.
VariantPtr control(const char* interface, const char* method, GVariant* args,
                   const char* reply_type = nullptr, int timeout_ms = 5000) {
  // A synchronous call to the agent's bus name and object path, with the reply type checked when
  // one is given. With no reply, the test fails with the error message, and an empty VariantPtr is
  // returned, so callers test it before reading.
  GError* raw_error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      control_bus(), dbus::kBusName, dbus::kObjectPath, interface, method, args,
      reply_type != nullptr ? G_VARIANT_TYPE(reply_type) : nullptr, G_DBUS_CALL_FLAGS_NONE,
      timeout_ms, nullptr, &raw_error);
  GErrorPtr error(raw_error);
  EXPECT_NE(reply, nullptr) << interface << "." << method << ": "
                            << (error ? error->message : "no reply");
  return VariantPtr(reply);
}

// Ping with a 500 ms timeout and no error reporting, so it can serve as a polling condition
// without failing tests while the agent is still down.
bool answers() {
  GVariant* reply = g_dbus_connection_call_sync(
      control_bus(), dbus::kBusName, dbus::kObjectPath, kSimInterface, "Ping", nullptr,
      G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 500, nullptr, nullptr);
  if (reply == nullptr)
    return false;
  g_variant_unref(reply);
  return true;
}

// The bus daemon is asked whether anyone owns the agent name; a failed call counts as not owned.
bool name_owned() {
  VariantPtr reply(g_dbus_connection_call_sync(
      control_bus(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "NameHasOwner", g_variant_new("(s)", dbus::kBusName), G_VARIANT_TYPE("(b)"),
      G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr));
  gboolean owned = FALSE;
  if (reply)
    g_variant_get(reply.get(), "(b)", &owned);
  return owned != FALSE;
}

// The single simulator child process; null before start and after stop.
GSubprocess* sim_process = nullptr;

// Strings come back bare, and every other value in GVariant text form with type annotations, for
// example uint32 7 as "uint32 7".
std::string arg_text(GVariant* value) {
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING))
    return g_variant_get_string(value, nullptr);
  return take_string(g_variant_print(value, TRUE));
}

} // namespace

// The condition is checked before any iteration, so one that already holds returns at once. The
// deadline is in microseconds: 300ms gives now plus 300000. Each iteration may block, which is why
// the heartbeat below exists.
bool pump_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const gint64 deadline = g_get_monotonic_time() + timeout.count() * 1000;
  // A short heartbeat lets a blocking iteration come back to check the condition.
  const guint heartbeat = g_timeout_add(
      10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool held = condition();
  while (!held && g_get_monotonic_time() < deadline) {
    g_main_context_iteration(nullptr, TRUE);
    held = condition();
  }
  // The heartbeat is removed whether the condition held or the deadline passed.
  g_source_remove(heartbeat);
  return held;
}

// Runs only the sources that are ready now and never blocks.
void pump_pending() {
  while (g_main_context_pending(nullptr))
    g_main_context_iteration(nullptr, FALSE);
}

// A no-op while the agent answers. Otherwise it launches sim/run-agent with the JSON parameters as
// its single argument and stdout silenced, then waits up to 10 s for Ping to answer.
void Sim::start(const std::string& params_json) {
  if (running())
    return;
  GError* raw_error = nullptr;
  const std::string script = std::string(VEXL_SOURCE_DIR) + "/sim/run-agent";
  sim_process = g_subprocess_new(G_SUBPROCESS_FLAGS_STDOUT_SILENCE, &raw_error, script.c_str(),
                                 params_json.c_str(), nullptr);
  GErrorPtr error(raw_error);
  ASSERT_NE(sim_process, nullptr) << (error ? error->message : "");
  ASSERT_TRUE(pump_until(answers, 10s)) << "the simulated agent did not come up";
}

// SIGTERM, then a wait for the process to exit, then up to 5 s for the bus name to be released, so
// that a later start does not find the old owner still answering.
void Sim::stop() {
  if (sim_process == nullptr)
    return;
  g_subprocess_send_signal(sim_process, SIGTERM);
  g_subprocess_wait(sim_process, nullptr, nullptr);
  g_clear_object(&sim_process);
  EXPECT_TRUE(pump_until([] { return !name_owned(); }, 5s));
}

// Both a child process and a Ping answer are required.
bool Sim::running() {
  return sim_process != nullptr && answers();
}

// After the reset, it waits for Ping to answer again and only then clears the call log.
void Sim::reset() {
  control(kMockInterface, "Reset", nullptr);
  EXPECT_TRUE(pump_until(answers, 5s));
  clear_calls();
}

void Sim::set_reply(const std::string& method, const std::string& signature,
                    const std::string& values_json) {
  control(kSimInterface, "SetReply",
          g_variant_new("(sss)", method.c_str(), signature.c_str(), values_json.c_str()));
}

void Sim::fail(const std::string& method, const std::string& error_name,
               const std::string& message) {
  control(kSimInterface, "Fail",
          g_variant_new("(sss)", method.c_str(), error_name.c_str(), message.c_str()));
}

void Sim::hang(const std::string& method) {
  control(kSimInterface, "Hang", g_variant_new("(s)", method.c_str()));
}

void Sim::restore(const std::string& method) {
  control(kSimInterface, "Restore", g_variant_new("(s)", method.c_str()));
}

void Sim::emit_approval(const std::string& origin, const std::string& detail) {
  control(kSimInterface, "EmitApproval", g_variant_new("(ss)", origin.c_str(), detail.c_str()));
}

void Sim::emit_raw(const std::string& signature, const std::string& values_json) {
  control(kSimInterface, "EmitRaw", g_variant_new("(ss)", signature.c_str(), values_json.c_str()));
}

// Each entry is a timestamp, the method name and its arguments as variants. An empty method
// returns every call; otherwise it returns only that method's calls, in the order the mock reports
// them.
std::vector<Call> Sim::calls(const std::string& method) {
  std::vector<Call> out;
  auto reply = control(kMockInterface, "GetCalls", nullptr, "(a(tsav))");
  if (!reply)
    return out;
  GVariantIter* iter = nullptr;
  g_variant_get(reply.get(), "(a(tsav))", &iter);
  guint64 stamp = 0;
  const char* name = nullptr;
  GVariantIter* args = nullptr;
  // The name is borrowed from the reply ("&s") and copied into the Call before the reply is
  // released.
  while (g_variant_iter_next(iter, "(t&sav)", &stamp, &name, &args)) {
    Call call{name, {}};
    GVariant* value = nullptr;
    while (g_variant_iter_next(args, "v", &value)) {
      call.args.push_back(arg_text(value));
      g_variant_unref(value);
    }
    g_variant_iter_free(args);
    if (method.empty() || call.method == method)
      out.push_back(std::move(call));
  }
  g_variant_iter_free(iter);
  return out;
}

void Sim::clear_calls() {
  control(kMockInterface, "ClearCalls", nullptr);
}

// The reply is the number of held calls released, or 0 if the control call failed.
unsigned Sim::release(const std::string& method) {
  auto reply = control(kSimInterface, "Release", g_variant_new("(s)", method.c_str()), "(u)");
  guint32 count = 0;
  if (reply)
    g_variant_get(reply.get(), "(u)", &count);
  return count;
}

void Sim::delay(const std::string& method, unsigned milliseconds) {
  control(kSimInterface, "Delay", g_variant_new("(su)", method.c_str(), milliseconds));
}

void Sim::set_printer(const std::string& uid, const std::string& fields_json) {
  control(kSimInterface, "SetPrinter", g_variant_new("(ss)", uid.c_str(), fields_json.c_str()));
}

void Sim::set_http(const std::string& path, int status, const std::string& body) {
  control(kSimInterface, "SetHttp", g_variant_new("(sis)", path.c_str(), status, body.c_str()));
}

// The body travels as a byte array ("ay"), so bytes such as zero survive, where set_http sends a
// string.
void Sim::set_http_bytes(const std::string& path, int status, const std::string& bytes) {
  GVariant* body =
      g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(), bytes.size(), sizeof(char));
  control(kSimInterface, "SetHttpBytes", g_variant_new("(si@ay)", path.c_str(), status, body));
}

void Sim::clear_http() {
  control(kSimInterface, "ClearHttp", nullptr);
}

// Each entry pairs a printer uid with the raw bytes the agent printed.
std::vector<Sim::PrintedJob> Sim::printed_jobs() {
  std::vector<PrintedJob> jobs;
  auto reply = control(kSimInterface, "PrintedJobs", nullptr, "(a(say))");
  if (!reply)
    return jobs;
  VariantPtr list(g_variant_get_child_value(reply.get(), 0));
  for (gsize i = 0; i < g_variant_n_children(list.get()); ++i) {
    VariantPtr job(g_variant_get_child_value(list.get(), i));
    VariantPtr uid(g_variant_get_child_value(job.get(), 0));
    VariantPtr bytes(g_variant_get_child_value(job.get(), 1));
    gsize size = 0;
    const auto* data =
        static_cast<const char*>(g_variant_get_fixed_array(bytes.get(), &size, sizeof(char)));
    jobs.push_back({g_variant_get_string(uid.get(), nullptr), std::string(data, size)});
  }
  return jobs;
}

void Sim::http_listen(bool listen) {
  control(kSimInterface, "HttpListen", g_variant_new("(b)", listen));
}

// The timeout is 30 s here instead of the usual 5 s.
void Sim::fill_logs(unsigned jobs, unsigned lines) {
  control(kSimInterface, "FillLogs", g_variant_new("(uu)", jobs, lines), nullptr, 30000);
}

void Sim::set_log_note(const std::string& note) {
  control(kSimInterface, "SetLogNote", g_variant_new("(s)", note.c_str()));
}

// The outcome string is borrowed from the reply and copied when it is returned, before the reply
// is released. A failed call gives an empty string.
std::string Sim::web_print(const std::string& origin, const std::string& uid,
                           const std::string& zpl) {
  auto reply = control(kSimInterface, "WebPrint",
                       g_variant_new("(sss)", origin.c_str(), uid.c_str(), zpl.c_str()), "(s)");
  const char* outcome = "";
  if (reply)
    g_variant_get(reply.get(), "(&s)", &outcome);
  return outcome;
}

// On failure the test fails and the proxy is built around an empty connection.
dbus::AgentHandle connect_agent() {
  auto connection = dbus::connect_session();
  EXPECT_TRUE(connection.has_value());
  return std::make_shared<dbus::AgentProxy>(connection ? std::move(*connection)
                                                       : Ref<GDBusConnection>());
}

void WindowFixture::SetUp() {
  Sim::start();
  Sim::reset();
  agent_ = connect_agent();
  toasts_.clear();
}

// Open alert and window dialogs are closed before the window is destroyed. Pending events are then
// pumped so destruction finishes, and the save-file dialog override is cleared for the next test.
void WindowFixture::TearDown() {
  for (GtkWidget* dialog : compat::open_alert_dialogs())
    compat::alert_dialog_close(dialog);
  for (GtkWidget* dialog : compat::open_window_dialogs())
    compat::window_dialog_close(dialog);
  if (window_ != nullptr)
    gtk_window_destroy(GTK_WINDOW(window_));
  window_ = nullptr;
  pump_pending();
  compat::set_save_file_dialog_for_tests({});
}

// Every toast-shown text is appended to toasts_. Up to 30 s is allowed for vexl_window_is_filled
// to hold.
VexlWindow* WindowFixture::open_window() {
  window_ = vexl_window_new(nullptr, agent_);
  g_signal_connect(window_, "toast-shown",
                   G_CALLBACK(+[](VexlWindow*, const char* text, gpointer data) {
                     static_cast<std::vector<std::string>*>(data)->push_back(text);
                   }),
                   &toasts_);
  gtk_window_present(GTK_WINDOW(window_));
  // The pages fill right after the window is on screen.
  EXPECT_TRUE(pump_until([this] { return vexl_window_is_filled(window_); }, 30s));
  return window_;
}

// A depth-first, pre-order walk that visits the root first and returns the first match. A matcher
// that always returns false visits every widget, and all_of_type relies on that.
GtkWidget* find_child(GtkWidget* root, const std::function<bool(GtkWidget*)>& match) {
  if (match(root))
    return root;
  for (GtkWidget* child = gtk_widget_get_first_child(root); child != nullptr;
       child = gtk_widget_get_next_sibling(child))
    if (GtkWidget* found = find_child(child, match))
      return found;
  return nullptr;
}

// A widget matches when its type fits and its "label" or "title" property equals the text.
// Properties the class lacks are skipped.
GtkWidget* find_by_type_and_text(GtkWidget* root, GType type, const std::string& text) {
  return find_child(root, [&](GtkWidget* widget) {
    if (!g_type_is_a(G_OBJECT_TYPE(widget), type))
      return false;
    for (const char* property : {"label", "title"}) {
      if (g_object_class_find_property(G_OBJECT_GET_CLASS(widget), property) == nullptr)
        continue;
      GCharPtr value;
      char* raw = nullptr;
      g_object_get(widget, property, &raw, nullptr);
      value.reset(raw);
      if (value && text == value.get())
        return true;
    }
    return false;
  });
}

// g_strcmp0 accepts null on either side, so widgets without a buildable id simply fail to match a
// given id.
GtkWidget* find_by_id(GtkWidget* root, const char* id) {
  return find_child(root, [id](GtkWidget* widget) {
    return g_strcmp0(gtk_buildable_get_buildable_id(GTK_BUILDABLE(widget)), id) == 0;
  });
}

std::vector<GtkWidget*> children(GtkWidget* parent) {
  std::vector<GtkWidget*> out;
  for (GtkWidget* c = gtk_widget_get_first_child(parent); c != nullptr;
       c = gtk_widget_get_next_sibling(c))
    out.push_back(c);
  return out;
}

std::vector<GtkWidget*> all_of_type(GtkWidget* root, GType type) {
  std::vector<GtkWidget*> found;
  find_child(root, [&](GtkWidget* widget) {
    if (g_type_is_a(G_OBJECT_TYPE(widget), type))
      found.push_back(widget);
    return false;
  });
  return found;
}

// The first list view in walk order, or null when there is none.
GtkListView* list_view_under(GtkWidget* root) {
  const auto found = all_of_type(root, GTK_TYPE_LIST_VIEW);
  return found.empty() ? nullptr : GTK_LIST_VIEW(found.front());
}

// The view's children are item widgets, and each item's first child is the row; items without a
// child are skipped. Only built rows are returned, which may be fewer than list_items counts.
std::vector<GtkWidget*> built_rows(GtkListView* view) {
  std::vector<GtkWidget*> rows;
  for (GtkWidget* item : children(GTK_WIDGET(view)))
    if (GtkWidget* row = gtk_widget_get_first_child(item); row != nullptr)
      rows.push_back(row);
  return rows;
}

guint list_items(GtkListView* view) {
  return g_list_model_get_n_items(G_LIST_MODEL(gtk_list_view_get_model(view)));
}

void activate_list_item(GtkListView* view, guint position) {
  gtk_widget_activate_action(GTK_WIDGET(view), "list.activate-item", "u", position);
}

std::vector<std::string> label_texts(GtkWidget* root) {
  std::vector<std::string> texts;
  for (GtkWidget* label : all_of_type(root, GTK_TYPE_LABEL))
    texts.push_back(gtk_label_get_text(GTK_LABEL(label)));
  return texts;
}

// No content provider gives "<empty clipboard>"; GDK also returns none when the clipboard is owned
// by another process. A provider that cannot give a string yields "<no text>".
std::string clipboard_text() {
  GdkClipboard* clipboard = gdk_display_get_clipboard(gdk_display_get_default());
  GdkContentProvider* content = gdk_clipboard_get_content(clipboard);
  if (content == nullptr)
    return "<empty clipboard>";
  GValue value = G_VALUE_INIT;
  g_value_init(&value, G_TYPE_STRING);
  std::string text = "<no text>";
  if (gdk_content_provider_get_value(content, &value, nullptr))
    text = text_of(g_value_get_string(&value));
  g_value_unset(&value);
  return text;
}

std::string subtitle_of(GtkWidget* row) {
  return text_of(adw_action_row_get_subtitle(ADW_ACTION_ROW(row)));
}

// Reads the log named by VEXL_FAKE_LOG and keeps lines equal to the program or starting with it
// and a space, so "lp" picks "lp -d x" but not "lpstat". A missing file gives no lines.
std::vector<std::string> fake_runs(const std::string& program) {
  std::vector<std::string> lines;
  std::ifstream log(text_of(g_getenv("VEXL_FAKE_LOG")));
  for (std::string line; std::getline(log, line);)
    if (line == program || line.starts_with(program + " "))
      lines.push_back(line);
  return lines;
}

// Deletes the log, so later fake_runs calls see only runs made after this point.
void clear_fake_runs() {
  std::remove(text_of(g_getenv("VEXL_FAKE_LOG")).c_str());
}

} // namespace vexl::test
