// SPDX-License-Identifier: GPL-3.0-or-later
#include "dbus/connect.hpp"

#include "base/logging.hpp"
#include "base/process.hpp"

#include <fmt/format.h>
#include <glib/gstdio.h>

#include <chrono>
#include <thread>

namespace vexl::dbus {
namespace {

namespace log = vexl::log;

Result<std::string> session_bus_address() {
  const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0')
    return std::string(address);
  GCharPtr socket(g_build_filename(g_get_user_runtime_dir(), "bus", nullptr));
  GStatBuf info;
  if (g_stat(socket.get(), &info) == 0 && S_ISSOCK(info.st_mode)) {
    GCharPtr escaped(g_dbus_address_escape_value(socket.get()));
    return fmt::format("unix:path={}", escaped.get());
  }
  return fail(fmt::format("DBUS_SESSION_BUS_ADDRESS is not set and there is no bus socket at {}",
                          socket.get()));
}

} // namespace

Result<Ref<GDBusConnection>> connect_session() {
  auto address = session_bus_address();
  if (!address)
    return fail(std::move(address.error()).context("connect to session D-Bus"));
  GError* raw_error = nullptr;
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address->c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &raw_error);
  if (connection == nullptr) {
    GErrorPtr error(raw_error);
    return fail(Error::from_gerror(error.get()).context("connect to session D-Bus"));
  }
  // The process must not end just because the agent's bus goes away.
  g_dbus_connection_set_exit_on_close(connection, FALSE);
  return adopt_ref(connection);
}

Probe probe(const AgentProxy& agent) {
  // The probe's bound is short so that start-up stays quick; running out of
  // it says the agent is slow or hung, not that later calls must give up.
  const auto reply =
      agent.call_blocking("GetVersion", nullptr, G_VARIANT_TYPE("(s)"), "GetVersion", bound::kProbe);
  if (reply)
    return Probe::Answered;
  return reply.error().matches(G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ? Probe::TimedOut
                                                                 : Probe::NotAnswered;
}

std::vector<std::string> agent_unit_start_command() {
  return {"systemctl", "--user", "start", "--no-block", kAgentUnit};
}

Status agent_unit_start_status(const Result<process::Exit>& exit) {
  if (!exit)
    return fail(Error(exit.error()).context("invoke systemctl"));
  if (!exit->success())
    return fail(fmt::format("systemctl exited with {}", exit->describe()));
  return {};
}

Status start_agent_unit() {
  return agent_unit_start_status(process::run(agent_unit_start_command()));
}

void ensure_agent_answers(const AgentProxy& agent) {
  Probe outcome = probe(agent);
  if (outcome == Probe::Answered)
    return;
  log::info(log::target::kDbus, "agent not answering D-Bus — invoking systemctl --user start");
  if (auto started = start_agent_unit(); !started) {
    log::warn(log::target::kDbus, "auto-start failed (ignoring): {}", started.error());
    return;
  }
  // An agent that holds its name but let a probe run out of time will not
  // answer the next one sooner: waiting longer only delays the window.
  for (int attempt = 0; attempt < 20 && outcome != Probe::TimedOut; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    outcome = probe(agent);
    if (outcome == Probe::Answered) {
      log::info(log::target::kDbus, "agent came up after systemctl start");
      return;
    }
  }
  log::warn(log::target::kDbus, "agent still not responding 4 s after systemctl start");
}

} // namespace vexl::dbus
