// SPDX-License-Identifier: GPL-3.0-or-later
// What the Status page shows, decided without widgets.
#pragma once

#include <glib/gi18n.h>

#include "base/error.hpp"
#include "dbus/agent.hpp"

#include <functional>
#include <string>
#include <string_view>

namespace vexl::settings {

inline constexpr const char* kIconOk = "emblem-ok-symbolic";
inline constexpr const char* kIconWarning = "dialog-warning-symbolic";
inline constexpr const char* kIconError = "dialog-error-symbolic";
inline constexpr const char* kIconLoading = "content-loading-symbolic";

// Shown where the agent gave no value.
inline constexpr const char* kNoValue = "—";

// Marked for translation; translated where shown.
inline constexpr const char* kAgentNotRunning =
    N_("Agent not running. Start: systemctl --user start brevalt-browser-linux");

// One loopback listener as the page names it.
struct Listener {
  std::string_view scheme;
  std::string_view default_address; // used when the agent reports none
};
inline constexpr Listener kHttp{"http://", "127.0.0.1:9100"};
inline constexpr Listener kHttps{"https://", "127.0.0.1:9101"};

// A row's subtitle with the icon beside it.
struct RowView {
  std::string subtitle;
  std::string icon;
  bool operator==(const RowView&) const = default;
};

// "FAILED on " + address + " — " + error.
std::string failed_text(std::string_view address, std::string_view error);

// A listener as the agent reported it: its URL when bound, the failure otherwise.
RowView listener_view(const dbus::ListenerHealth& health, const Listener& listener);
// A listener whose health is unknown: its default URL, still loading.
RowView listener_unknown_view(const Listener& listener);

struct ListenersView {
  RowView http;
  RowView https;
  bool operator==(const ListenersView&) const = default;
};
// Both listener rows from a GetAgentHealth result; a failure is not shown.
ListenersView listeners_view(const Result<dbus::AgentHealth>& health);

struct ConnectionView {
  std::string version;
  RowView status;
  bool operator==(const ConnectionView&) const = default;
};
// The version and connection rows from a GetVersion result.
ConnectionView connection_view(const Result<std::string>& version);

struct AutostartView {
  bool sensitive = true;
  bool active = false;
  bool operator==(const AutostartView&) const = default;
};
// The switch from a GetAutostartState text; only the exact texts "enabled"
// and "unsupported" mean something, everything else is off.
AutostartView autostart_view(std::string_view state);

// Toasts of the auto-start toggle.
std::string autostart_changed_toast(bool enabled);
std::string autostart_failed_toast(const Error& error);

// Asking the agent to restart, falling back to starting its unit when the
// request itself fails. When the proxy cannot even be built, that error is
// the outcome and systemd is not asked.
Status restart_outcome(Status request, const std::function<Status()>& start_unit);
// Whether restart_outcome starts the unit after this answer to the request:
// the page then starts it first and hands its outcome on.
bool restart_starts_unit(const Status& request);

std::string restart_toast(const Status& outcome);

} // namespace vexl::settings
