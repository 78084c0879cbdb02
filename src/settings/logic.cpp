// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/logic.hpp"

#include "base/i18n.hpp"

#include <utility>

namespace vexl::settings {
namespace {

std::string url_of(const Listener& listener, std::string_view address) {
  std::string url(listener.scheme);
  url += address;
  return url;
}

} // namespace

std::string failed_text(std::string_view address, std::string_view error) {
  // TRANSLATORS: a listener that could not start; {0} is its address
  // ("127.0.0.1:9100"), {1} the agent's error text.
  return i18n::tr("FAILED on {0} — {1}", address, error);
}

RowView listener_view(const dbus::ListenerHealth& health, const Listener& listener) {
  const std::string_view address =
      health.address.empty() ? listener.default_address : std::string_view(health.address);
  if (health.bound)
    return {url_of(listener, address), kIconOk};
  const std::string_view error =
      health.error.empty() ? std::string_view(_("not bound")) : std::string_view(health.error);
  return {failed_text(address, error), kIconError};
}

RowView listener_unknown_view(const Listener& listener) {
  return {url_of(listener, listener.default_address), kIconLoading};
}

ListenersView listeners_view(const Result<dbus::AgentHealth>& health) {
  if (!health)
    return {listener_unknown_view(kHttp), listener_unknown_view(kHttps)};
  return {listener_view(health->http, kHttp), listener_view(health->https, kHttps)};
}

ConnectionView connection_view(const Result<std::string>& version) {
  if (!version)
    return {kNoValue, {_(kAgentNotRunning), kIconWarning}};
  return {*version, {_("Connected"), kIconOk}};
}

AutostartView autostart_view(std::string_view state) {
  return {.sensitive = state != "unsupported", .active = state == "enabled"};
}

std::string autostart_changed_toast(bool enabled) {
  return enabled ? _("Auto-start enabled") : _("Auto-start disabled");
}

std::string autostart_failed_toast(const Error& error) {
  // TRANSLATORS: {} is the error's short text.
  return i18n::tr("Could not change auto-start: {}", error.short_text());
}

bool restart_starts_unit(const Status& request) {
  return !request && request.error().outermost() != dbus::kProxyContext;
}

Status restart_outcome(Status request, const std::function<Status()>& start_unit) {
  if (!restart_starts_unit(request))
    return request;
  // The agent did not take the request: start the unit ourselves.
  if (auto started = start_unit(); !started)
    return fail(
        std::move(started.error()).context("RequestRestart fell through to systemctl start"));
  return {};
}

std::string restart_toast(const Status& outcome) {
  if (outcome)
    return _("Restarting agent…");
  // TRANSLATORS: {} is the error's short text.
  return i18n::tr("Could not restart agent: {}", outcome.error().short_text());
}

} // namespace vexl::settings
