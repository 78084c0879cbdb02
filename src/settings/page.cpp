// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/page.hpp"

#include "base/display_text.hpp"
#include "base/gobj.hpp"
#include "base/logging.hpp"
#include "compat/compat.hpp"
#include "dbus/connect.hpp"
#include "settings/logic.hpp"
#include "page/page.hpp"

#include <utility>

struct _VexlSettingsPage {
  AdwPreferencesPage parent_instance;

  // Template widgets
  GtkWidget* autostart_row;
  AdwActionRow* version_row;
  AdwActionRow* http_row;
  GtkImage* http_status_icon;
  AdwActionRow* https_row;
  GtkImage* https_status_icon;
  AdwActionRow* agent_status_row;
  GtkImage* agent_status_icon;
  GtkWidget* restart_button;

  // Set while the page itself moves the switch, so that the move is not
  // taken for the user's toggle.
  bool updating;
};

static void vexl_settings_page_page_init(VexlPageInterface* iface);

G_DEFINE_FINAL_TYPE_WITH_CODE(VexlSettingsPage, vexl_settings_page, ADW_TYPE_PREFERENCES_PAGE,
                              G_IMPLEMENT_INTERFACE(VEXL_TYPE_PAGE, vexl_settings_page_page_init))

namespace {

namespace settings = vexl::settings;
constexpr auto kTarget = vexl::log::target::kSettings;

constexpr guint kRestartButtonPauseSeconds = 3;
constexpr guint kRefreshAfterRestartSeconds = 2;

void set_row(AdwActionRow* row, GtkImage* icon, const settings::RowView& view) {
  adw_action_row_set_subtitle(row, vexl::text::readable(view.subtitle).c_str());
  gtk_image_set_from_icon_name(icon, view.icon.c_str());
}

void set_switch(VexlSettingsPage* self, bool active) {
  self->updating = true;
  vexl::compat::switch_row_set_active(self->autostart_row, active);
  self->updating = false;
}

void toast(VexlSettingsPage* self, const std::string& text) {
  vexl::page::toast(self, text);
}

const vexl::dbus::AgentHandle& agent_of(VexlSettingsPage* self) {
  return vexl::page::agent(self);
}

// Back to what the agent still has, without a second call. The switch is
// still inside its own change when we get here and would undo a nested one,
// so this waits until that change has finished.
void put_switch_back(VexlSettingsPage* self, bool active) {
  struct Revert {
    VexlSettingsPage* page;
    bool active;
  };
  g_idle_add_full(
      G_PRIORITY_HIGH_IDLE,
      [](gpointer data) -> gboolean {
        const auto* revert = static_cast<Revert*>(data);
        set_switch(revert->page, revert->active);
        return G_SOURCE_REMOVE;
      },
      new Revert{VEXL_SETTINGS_PAGE(g_object_ref(self)), active},
      [](gpointer data) {
        const auto* revert = static_cast<Revert*>(data);
        g_object_unref(revert->page);
        delete revert;
      });
}

void on_autostart_changed(GObject*, GParamSpec*, VexlSettingsPage* self) {
  if (self->updating || !agent_of(self))
    return;
  const bool enable = vexl::compat::switch_row_get_active(self->autostart_row);
  const auto changed = agent_of(self)->set_autostart(enable);
  if (changed) {
    toast(self, settings::autostart_changed_toast(enable));
    return;
  }
  vexl::log::error(kTarget, "set_autostart({}): {}", enable, changed.error());
  toast(self, settings::autostart_failed_toast(changed.error()));
  put_switch_back(self, !enable);
}

// One-shot timers that hold only a weak reference: the window may close first.
template <class T> void after_seconds(guint seconds, T* target, void (*action)(T*)) {
  struct Pending {
    vexl::WeakRef<T> target;
    void (*action)(T*);
  };
  g_timeout_add_seconds_full(
      G_PRIORITY_DEFAULT, seconds,
      [](gpointer data) -> gboolean {
        const auto* pending = static_cast<Pending*>(data);
        if (auto alive = pending->target.lock())
          pending->action(alive.get());
        return G_SOURCE_REMOVE;
      },
      new Pending{vexl::WeakRef<T>(target), action},
      [](gpointer data) { delete static_cast<Pending*>(data); });
}

void on_restart_clicked(GtkButton*, VexlSettingsPage* self) {
  if (!agent_of(self))
    return;
  gtk_widget_set_sensitive(self->restart_button, FALSE);
  const auto outcome = settings::restart_outcome(agent_of(self)->request_restart(),
                                                 [] { return vexl::dbus::start_agent_unit(); });
  if (!outcome)
    vexl::log::error(kTarget, "request_restart: {}", outcome.error());
  toast(self, settings::restart_toast(outcome));

  after_seconds<GtkWidget>(kRestartButtonPauseSeconds, self->restart_button,
                           [](GtkWidget* button) { gtk_widget_set_sensitive(button, TRUE); });
  after_seconds<VexlPage>(kRefreshAfterRestartSeconds, VEXL_PAGE(self), vexl_page_refresh);
}

} // namespace

static void vexl_settings_page_class_init(VexlSettingsPageClass* klass) {
  auto* widget_class = GTK_WIDGET_CLASS(klass);
  vexl::compat::ensure_types();
  gtk_widget_class_set_template_from_resource(widget_class,
                                              "/com/brevalt/BrowserAgent/ui/settings_page.ui");
  gtk_widget_class_bind_template_child(widget_class, VexlSettingsPage, autostart_row);
  gtk_widget_class_bind_template_child(widget_class, VexlSettingsPage, version_row);
  gtk_widget_class_bind_template_child(widget_class, VexlSettingsPage, http_row);
  gtk_widget_class_bind_template_child(widget_class, VexlSettingsPage, http_status_icon);
  gtk_widget_class_bind_template_child(widget_class, VexlSettingsPage, https_row);
  gtk_widget_class_bind_template_child(widget_class, VexlSettingsPage, https_status_icon);
  gtk_widget_class_bind_template_child(widget_class, VexlSettingsPage, agent_status_row);
  gtk_widget_class_bind_template_child(widget_class, VexlSettingsPage, agent_status_icon);
  gtk_widget_class_bind_template_child(widget_class, VexlSettingsPage, restart_button);
}

static void vexl_settings_page_init(VexlSettingsPage* self) {
  gtk_widget_init_template(GTK_WIDGET(self));
  // The agent's texts (version, addresses, errors) are shown as they are.
  for (AdwActionRow* row :
       {self->version_row, self->http_row, self->https_row, self->agent_status_row})
    adw_preferences_row_set_use_markup(ADW_PREFERENCES_ROW(row), FALSE);
}

static void connect_controls(VexlPage* page) {
  auto* self = VEXL_SETTINGS_PAGE(page);
  g_signal_connect_object(self->autostart_row, "notify::active", G_CALLBACK(on_autostart_changed),
                          self, G_CONNECT_DEFAULT);
  g_signal_connect_object(self->restart_button, "clicked", G_CALLBACK(on_restart_clicked), self,
                          G_CONNECT_DEFAULT);
}

static void refresh(VexlPage* page) {
  auto* self = VEXL_SETTINGS_PAGE(page);
  const vexl::dbus::AgentProxy& agent = *agent_of(self);

  // Every step runs whatever the one before gave.
  const auto version = agent.get_version();
  if (!version)
    vexl::log::warn(kTarget, "agent unreachable: {}", version.error());
  const auto connection = settings::connection_view(version);
  adw_action_row_set_subtitle(self->version_row, vexl::text::readable(connection.version).c_str());
  set_row(self->agent_status_row, self->agent_status_icon, connection.status);

  const auto listeners = settings::listeners_view(agent.get_agent_health());
  set_row(self->http_row, self->http_status_icon, listeners.http);
  set_row(self->https_row, self->https_status_icon, listeners.https);

  // A failed read leaves the switch as it was.
  if (const auto state = agent.get_autostart_state()) {
    const auto view = settings::autostart_view(*state);
    gtk_widget_set_sensitive(self->autostart_row, view.sensitive);
    set_switch(self, view.active);
  }
}

static void vexl_settings_page_page_init(VexlPageInterface* iface) {
  iface->connect_controls = connect_controls;
  iface->refresh = refresh;
}
