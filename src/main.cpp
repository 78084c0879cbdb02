// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up: logging, translations, resources, toolkit, session bus, the
// agent probe, the application object and the approval listener.
#include "application/application.hpp"
#include "application/prompt.hpp"
#include "application/resources.hpp"
#include "base/error.hpp"
#include "base/logging.hpp"
#include "dbus/connect.hpp"
#include "dbus_signals/listener.hpp"
#include "http/client.hpp"
#include "logs/feed.hpp"

#include "config.h"

#include <adwaita.h>
#include <glib/gi18n.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>

namespace {

namespace log = vexl::log;
using vexl::Error;

[[noreturn]] void fail_start_up(const Error& error) {
  std::fprintf(stderr, "Error: %s\n", error.multi_line().c_str());
  std::fflush(stderr);
  std::exit(1);
}

// Failures here only leave the templates untranslated.
void set_up_translations() {
  std::setlocale(LC_ALL, "");
  const char* dir = g_getenv("VEXL_LOCALE_DIR");
  if (dir == nullptr || !g_utf8_validate(dir, -1, nullptr))
    dir = "/usr/share/locale";
  bindtextdomain(VEXL_TEXT_DOMAIN, dir);
  bind_textdomain_codeset(VEXL_TEXT_DOMAIN, "UTF-8");
  textdomain(VEXL_TEXT_DOMAIN);
}

} // namespace

int main(int argc, char** argv) {
  log::init();
  vexl::http::global_init(); // before any thread starts
  vexl::logs::keep_large_buffers_out_of_arenas();
  set_up_translations();

  auto resource = vexl::application::register_ui_resources();
  if (!resource)
    fail_start_up(resource.error());

  if (!gtk_init_check())
    fail_start_up(Error("Failed to initialize GTK").context("adw::init"));
  adw_init();
  gtk_window_set_default_icon_name("com.brevalt.BrowserAgent");

  auto connection = vexl::dbus::connect_session();
  if (!connection)
    fail_start_up(connection.error().context("connect to Brevalt Browser agent on session D-Bus"));

  auto agent = std::make_shared<vexl::dbus::AgentProxy>(std::move(*connection));
  vexl::dbus::ensure_agent_answers(*agent);

  VexlApplication* app = vexl_application_new();
  vexl_application_set_agent(app, agent);

  auto on_request = [](GApplication* application,
                       const vexl::dbus_signals::ApprovalRequest& request) {
    vexl::application::prompt_approval(VEXL_APPLICATION(application), request.origin);
  };
  if (auto listening = vexl::dbus_signals::start_listener(G_APPLICATION(app), on_request);
      !listening)
    log::warn(log::target::kStartup,
              "dbus signal subscription failed (will retry on next launch): {}", listening.error());

  const int status = g_application_run(G_APPLICATION(app), argc, argv);
  if (status != 0)
    std::exit(status);
  g_object_unref(app);
  agent.reset();
  g_resources_unregister(*resource);
  g_resource_unref(*resource);
  return 0;
}
