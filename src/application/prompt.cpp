// SPDX-License-Identifier: GPL-3.0-or-later
#include "application/prompt.hpp"

#include "base/gobj.hpp"
#include "base/logging.hpp"
#include "compat/compat.hpp"
#include "window/window.hpp"

#include <cstring>

namespace vexl::application {
namespace {

namespace log = vexl::log;

struct PromptState {
  std::string origin;
  dbus::AgentHandle agent;
  Ref<VexlWindow> window;
};

void on_response(GtkWidget*, const char* response, gpointer data) {
  auto* state = static_cast<PromptState*>(data);
  // Deny, and closing the dialog by Escape, send nothing.
  if (std::strcmp(response, "approve") != 0)
    return;
  if (auto approved = state->agent->approve(state->origin); !approved)
    log::error(log::target::kApplication, "approve({}) via dialog: {}", state->origin,
               approved.error());
  // Refresh even after a failure: the Domains page then shows the truth.
  vexl_window_refresh_all(state->window.get());
}

} // namespace

std::string approval_body(const std::string& origin) {
  return origin + " is asking to print to your local Zebra printer. Approve to add this site to "
                  "your allowlist; you can revoke any time from the Approved sites page.";
}

void prompt_approval(VexlApplication* application, const std::string& origin) {
  g_application_activate(G_APPLICATION(application));
  GtkWindow* window = vexl_application_get_main_window(application);
  const auto& agent = vexl_application_get_agent(application);
  if (window == nullptr || !agent)
    return;

  GtkWidget* dialog = compat::alert_dialog_new("Authorise printing?", approval_body(origin));
  compat::alert_dialog_add_response(dialog, "deny", "Deny");
  compat::alert_dialog_add_response(dialog, "approve", "Approve");
  compat::alert_dialog_set_response_appearance(dialog, "approve", ADW_RESPONSE_SUGGESTED);
  compat::alert_dialog_set_default_response(dialog, "approve");
  compat::alert_dialog_set_close_response(dialog, "deny");

  auto* state = new PromptState{origin, agent, share_ref(VEXL_WINDOW(window))};
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(on_response), state,
      [](gpointer data, GClosure*) { delete static_cast<PromptState*>(data); }, G_CONNECT_DEFAULT);
  compat::alert_dialog_present(dialog, GTK_WIDGET(window));
}

} // namespace vexl::application
