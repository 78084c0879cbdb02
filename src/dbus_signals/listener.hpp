// SPDX-License-Identifier: GPL-3.0-or-later
// The approval listener: a thread that waits for the agent's
// OriginPendingApproval signal and a main-loop timer that turns each request
// into a prompt.
#pragma once

#include "base/error.hpp"

#include <gio/gio.h>

#include <string>

namespace vexl::dbus_signals {

// One request as the signal carries it.
struct ApprovalRequest {
  std::string origin;
  std::string detail; // the signal's second text; travels along, never shown
};

// Runs on the main loop for each request taken from the channel.
using RequestHandler = void (*)(GApplication* application, const ApprovalRequest& request);

// Subscribes to the agent's signal, then starts the listener thread and the
// 100 ms timer that holds only a weak reference to the application. Returns
// once the bus has the subscription: a request signalled after that is
// delivered, even before the main loop runs. Each origin is logged once
// within 10 seconds however often it is signalled. Errors: "session bus",
// "agent signal proxy", "subscribe OriginPendingApproval", or the system's
// error when the thread cannot start.
Status start_listener(GApplication* application, RequestHandler on_request);

// Decodes a signal body: two strings, or an error text saying what came.
Result<ApprovalRequest> decode_request(GVariant* body);

} // namespace vexl::dbus_signals
