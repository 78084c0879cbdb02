// SPDX-License-Identifier: GPL-3.0-or-later
#include "dbus_signals/listener.hpp"

#include "base/channel.hpp"
#include "base/gobj.hpp"
#include "base/logging.hpp"
#include "dbus/agent.hpp"
#include "dbus/connect.hpp"

#include <fmt/format.h>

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

struct ThreadState {
  Sender<ApprovalRequest> sender;
  GMainLoop* loop = nullptr;
};

void on_signal(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* body,
               gpointer data) {
  auto* state = static_cast<ThreadState*>(data);
  auto request = decode_request(body);
  if (!request) {
    log::warn(log::target::kDbusSignals, "decode OriginPendingApproval body: {}",
              log::one_line(request.error()));
    return;
  }
  log::info(log::target::kDbusSignals, "agent signalled OriginPendingApproval origin={}",
            request->origin);
  if (!state->sender.send(std::move(*request)))
    g_main_loop_quit(state->loop); // the application has ended
}

// Waits for signals until the connection closes or nobody reads them any more.
Status listen(Sender<ApprovalRequest> sender) {
  GMainContext* context = g_main_context_new();
  // Signal delivery follows the thread-default context of the subscriber.
  g_main_context_push_thread_default(context);
  auto finish = [context](Status status) {
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return status;
  };

  auto connection = dbus::connect_session();
  if (!connection)
    return finish(fail(std::move(connection.error()).context("session bus (worker)")));
  if (auto proxy = check_proxy(connection->get()); !proxy)
    return finish(fail(std::move(proxy.error()).context("agent signal proxy (worker)")));

  ThreadState state{std::move(sender), g_main_loop_new(context, FALSE)};
  // Naming the agent's well-known name as sender makes the bus library accept
  // the signal only from the process that owns that name.
  const guint subscription = g_dbus_connection_signal_subscribe(
      connection->get(), dbus::kBusName, dbus::kInterface, "OriginPendingApproval",
      dbus::kObjectPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_signal, &state, nullptr);
  if (subscription == 0) {
    g_main_loop_unref(state.loop);
    return finish(fail("subscribe OriginPendingApproval"));
  }
  const gulong closed = g_signal_connect_swapped(connection->get(), "closed",
                                                 G_CALLBACK(g_main_loop_quit), state.loop);
  g_main_loop_run(state.loop);
  g_signal_handler_disconnect(connection->get(), closed);
  g_dbus_connection_signal_unsubscribe(connection->get(), subscription);
  g_main_loop_unref(state.loop);
  return finish({});
}

gpointer thread_body(gpointer data) {
  std::unique_ptr<Sender<ApprovalRequest>> sender(static_cast<Sender<ApprovalRequest>*>(data));
  if (auto ended = listen(std::move(*sender)); !ended)
    log::error(log::target::kDbusSignals, "dbus signal thread exited: {}", ended.error());
  return nullptr;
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
  // A trial connection shows early that the listener can work at all.
  {
    auto connection = dbus::connect_session();
    if (!connection)
      return fail(std::move(connection.error()).context("session bus"));
    if (auto proxy = check_proxy(connection->get()); !proxy)
      return fail(std::move(proxy.error()).context("agent signal proxy"));
    g_dbus_connection_close_sync(connection->get(), nullptr, nullptr);
  }

  auto [sender, receiver] = make_channel<ApprovalRequest>();
  auto* thread_sender = new Sender<ApprovalRequest>(std::move(sender));
  GError* raw_error = nullptr;
  GThread* thread = g_thread_try_new("vexl-dbus-signals", thread_body, thread_sender, &raw_error);
  if (thread == nullptr) {
    delete thread_sender;
    GErrorPtr error(raw_error);
    return fail(Error::from_gerror(error.get()));
  }
  g_thread_unref(thread); // detached: it ends by itself

  auto* state = new TimerState{std::move(receiver), WeakRef<GApplication>(application), on_request};
  g_timeout_add_full(G_PRIORITY_DEFAULT, kTickMs, tick, state,
                     [](gpointer data) { delete static_cast<TimerState*>(data); });
  return {};
}

} // namespace vexl::dbus_signals
