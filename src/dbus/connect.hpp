// SPDX-License-Identifier: GPL-3.0-or-later
// Connections to the session bus, the agent probe and auto-start.
#pragma once

#include "base/error.hpp"
#include "base/gobj.hpp"
#include "base/process.hpp"
#include "dbus/agent.hpp"

#include <gio/gio.h>

#include <string>
#include <vector>

namespace vexl::dbus {

// A new, private connection to the session bus: the address from
// DBUS_SESSION_BUS_ADDRESS, else the bus socket in the user's runtime
// directory. Never launches a bus of its own.
Result<Ref<GDBusConnection>> connect_session();

enum class Probe { Answered, NotAnswered, TimedOut };
// Whether the agent answers a GetVersion call within a second.
Probe probe(const AgentProxy& agent);

// systemctl --user start --no-block brevalt-browser-linux.service
std::vector<std::string> agent_unit_start_command();
// How that command went: it could not be started ("invoke systemctl" over
// the reason), or it exited with a failure ("systemctl exited with exit
// status: 5").
Status agent_unit_start_status(const Result<process::Exit>& exit);
// Runs that command and waits for it (start-up only, before any window).
Status start_agent_unit();

// Probes the agent and, when it does not answer, starts its unit and waits
// up to 20 × 200 ms for it to come up; a probe that runs out of time ends
// the wait. Never fails; logs what it did.
void ensure_agent_answers(const AgentProxy& agent);

} // namespace vexl::dbus
