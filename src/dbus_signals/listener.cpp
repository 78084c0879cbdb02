// SPDX-License-Identifier: GPL-3.0-or-later
#include "dbus_signals/listener.hpp"

#include "base/channel.hpp"
#include "base/gobj.hpp"
#include "base/logging.hpp"
#include "dbus/agent.hpp"
#include "dbus/connect.hpp"

#include <fmt/format.h>

#include <memory>
#include <string>
#include <unordered_map>

namespace vexl::dbus_signals {
namespace {

namespace log = vexl::log;
constexpr guint kTickMs = 100;

// The proxy only needs a live connection; it makes no call.
Status check_proxy(GDBusConnection* connection) {
  if (g_dbus_connection_is_closed(connection))
    return fail("the session bus connection is closed");
  return {};
}

// Says whether a text is worth a log line: once per distinct text within
// kQuietPeriod. A flood of the same request would otherwise write a line
// per signal (10,000 signals wrote 11 MB in under a second). At most
// kRemembered texts are held, so that a flood of distinct megabyte origins
// cannot grow it; past that every text is logged.
class RepeatFilter {
public:
  bool first_in_a_while(const std::string& text) {
    const gint64 now = g_get_monotonic_time();
    forget_older_than(now - kQuietPeriod);
    const auto found = last_logged_.find(text);
    if (found != last_logged_.end())
      return false;
    if (last_logged_.size() < kRemembered)
      last_logged_.emplace(text, now);
    return true;
  }

private:
  static constexpr gint64 kQuietPeriod = 10 * G_USEC_PER_SEC;
  static constexpr std::size_t kRemembered = 256;

  void forget_older_than(gint64 cutoff) {
    std::erase_if(last_logged_, [cutoff](const auto& entry) { return entry.second < cutoff; });
  }

  std::unordered_map<std::string, gint64> last_logged_; // text -> when it was logged
};

// Owned by the listener thread once it starts; created and subscribed on
// the starting thread so that no signal sent after start_listener() returns
// can be missed.
struct ThreadState {
  Sender<ApprovalRequest> sender;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  Ref<GDBusConnection> connection;
  guint subscription = 0;
  RepeatFilter logged_origins;
  RepeatFilter logged_failures;

  ~ThreadState() {
    if (subscription != 0)
      g_dbus_connection_signal_unsubscribe(connection.get(), subscription);
    if (loop != nullptr)
      g_main_loop_unref(loop);
    if (context != nullptr)
      g_main_context_unref(context);
  }
};

void on_signal(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* body,
               gpointer data) {
  auto* state = static_cast<ThreadState*>(data);
  auto request = decode_request(body);
  if (!request) {
    if (state->logged_failures.first_in_a_while(request.error().one_line()))
      log::warn(log::target::kDbusSignals, "decode OriginPendingApproval body: {}",
                log::one_line(request.error()));
    return;
  }
  if (state->logged_origins.first_in_a_while(request->origin))
    log::info(log::target::kDbusSignals, "agent signalled OriginPendingApproval origin={}",
              request->origin);
  if (!state->sender.send(std::move(*request)))
    g_main_loop_quit(state->loop); // the application has ended
}

// Delivers signals until the connection closes or nobody reads them any more.
gpointer thread_body(gpointer data) {
  std::unique_ptr<ThreadState> state(static_cast<ThreadState*>(data));
  g_main_context_push_thread_default(state->context);
  const gulong closed = g_signal_connect_swapped(state->connection.get(), "closed",
                                                 G_CALLBACK(g_main_loop_quit), state->loop);
  g_main_loop_run(state->loop);
  g_signal_handler_disconnect(state->connection.get(), closed);
  g_main_context_pop_thread_default(state->context);
  return nullptr;
}

// A private connection subscribed to the agent's signal, delivering into a
// context of its own. Returns once the bus has taken the subscription: the
// bus handles one connection's messages in order, so the answer to a later
// call shows that the match rule is in place.
Status subscribe(ThreadState& state) {
  auto connection = dbus::connect_session();
  if (!connection)
    return fail(std::move(connection.error()).context("session bus"));
  if (auto proxy = check_proxy(connection->get()); !proxy)
    return fail(std::move(proxy.error()).context("agent signal proxy"));
  state.connection = std::move(*connection);
  state.context = g_main_context_new();
  state.loop = g_main_loop_new(state.context, FALSE);

  // Signal delivery follows the thread-default context of the subscriber.
  g_main_context_push_thread_default(state.context);
  // Naming the agent's well-known name as sender makes the bus library accept
  // the signal only from the process that owns that name.
  state.subscription = g_dbus_connection_signal_subscribe(
      state.connection.get(), dbus::kBusName, dbus::kInterface, "OriginPendingApproval",
      dbus::kObjectPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_signal, &state, nullptr);
  g_main_context_pop_thread_default(state.context);
  if (state.subscription == 0)
    return fail("subscribe OriginPendingApproval");

  GError* raw_error = nullptr;
  GVariant* answer = g_dbus_connection_call_sync(
      state.connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
      "org.freedesktop.DBus", "GetId", nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE,
      5000, nullptr, &raw_error);
  if (answer == nullptr) {
    GErrorPtr error(raw_error);
    return fail(Error::from_gerror(error.get()).context("subscribe OriginPendingApproval"));
  }
  g_variant_unref(answer);
  return {};
}

struct TimerState {
  Receiver<ApprovalRequest> receiver;
  WeakRef<GApplication> application;
  RequestHandler on_request;
};

gboolean tick(gpointer data) {
  auto* state = static_cast<TimerState*>(data);
  auto application = state->application.lock();
  if (!application)
    return G_SOURCE_REMOVE;
  while (auto request = state->receiver.try_recv())
    state->on_request(application.get(), *request);
  return G_SOURCE_CONTINUE;
}

} // namespace

Result<ApprovalRequest> decode_request(GVariant* body) {
  if (body == nullptr || !g_variant_is_of_type(body, G_VARIANT_TYPE("(ss)")))
    return fail(fmt::format("expected a body of type (ss), got {}",
                            body != nullptr ? g_variant_get_type_string(body) : "none"));
  const char *origin = nullptr, *detail = nullptr;
  g_variant_get(body, "(&s&s)", &origin, &detail);
  return ApprovalRequest{origin, detail};
}

Status start_listener(GApplication* application, RequestHandler on_request) {
  auto [sender, receiver] = make_channel<ApprovalRequest>();
  std::unique_ptr<ThreadState> thread_state(new ThreadState{std::move(sender)});
  if (auto subscribed = subscribe(*thread_state); !subscribed)
    return subscribed;
  GError* raw_error = nullptr;
  GThread* thread =
      g_thread_try_new("vexl-dbus-signals", thread_body, thread_state.get(), &raw_error);
  if (thread == nullptr) {
    GErrorPtr error(raw_error);
    return fail(Error::from_gerror(error.get()));
  }
  thread_state.release(); // the thread's now
  g_thread_unref(thread); // detached: it ends by itself

  auto* state = new TimerState{std::move(receiver), WeakRef<GApplication>(application), on_request};
  g_timeout_add_full(G_PRIORITY_DEFAULT, kTickMs, tick, state,
                     [](gpointer data) { delete static_cast<TimerState*>(data); });
  return {};
}

} // namespace vexl::dbus_signals
