// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up: logging, translations, resources, toolkit, session bus, the
// agent probe, the application object and the approval listener.
#include "application/application.hpp"
#include "application/prompt.hpp"
#include "application/resources.hpp"
#include "base/error.hpp"
#include "base/logging.hpp"
#include "base/memory.hpp"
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
#include <utility>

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

bool g_bus_lost = false; // main thread only

void on_bus_closed(GDBusConnection*, gboolean, GError* error, gpointer application) {
  if (std::exchange(g_bus_lost, true))
    return;
  log::error(log::target::kStartup, "session D-Bus connection lost: {}",
             error != nullptr ? error->message : "closed");
  g_application_quit(G_APPLICATION(application));
}

// Without the session bus the panel can do nothing: it says so and ends with
// status 1 instead of being ended by a signal. The application's own
// connection would otherwise raise SIGTERM when the bus goes away.
void end_with_the_bus(VexlApplication* app, GDBusConnection* agent_connection) {
  g_signal_connect(agent_connection, "closed", G_CALLBACK(on_bus_closed), app);
  // Kept for the whole run: the application registers on this same shared
  // connection, and it must be this one that stays without exit-on-close.
  static GDBusConnection* shared = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (shared != nullptr) {
    g_dbus_connection_set_exit_on_close(shared, FALSE);
    g_signal_connect(shared, "closed", G_CALLBACK(on_bus_closed), app);
  }
}

} // namespace

int main(int argc, char** argv) {
  vexl::memory::start_with_malloc_slices(argv);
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

  VexlApplication* app = vexl_application_new();
  end_with_the_bus(app, connection->get());
  // A second launch hands over to the running panel at once: it neither
  // probes the agent nor listens for its requests.
  if (g_application_register(G_APPLICATION(app), nullptr, nullptr) &&
      g_application_get_is_remote(G_APPLICATION(app)))
    return g_application_run(G_APPLICATION(app), argc, argv);

  // Listening starts before the probe, which may wait seconds for the agent
  // to come up: a request the agent signals meanwhile waits for the main
  // loop instead of being lost.
  auto on_request = [](GApplication* application,
                       const vexl::dbus_signals::ApprovalRequest& request) {
    vexl::application::prompt_approval(VEXL_APPLICATION(application), request.origin);
  };
  if (auto listening = vexl::dbus_signals::start_listener(G_APPLICATION(app), on_request);
      !listening)
    log::warn(log::target::kStartup,
              "dbus signal subscription failed (will retry on next launch): {}", listening.error());

  auto agent = std::make_shared<vexl::dbus::AgentProxy>(std::move(*connection));
  vexl::dbus::ensure_agent_answers(*agent);
  vexl_application_set_agent(app, agent);

  const int status = g_application_run(G_APPLICATION(app), argc, argv);
  if (g_bus_lost)
    std::exit(1);
  if (status != 0)
    std::exit(status);
  g_object_unref(app);
  agent.reset();
  g_resources_unregister(*resource);
  g_resource_unref(*resource);
  return 0;
}
