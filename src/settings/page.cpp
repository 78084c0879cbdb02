// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/page.hpp"

#include "base/cancellable.hpp"
#include "base/display_text.hpp"
#include "base/gobj.hpp"
#include "base/logging.hpp"
#include "base/process.hpp"
#include "compat/compat.hpp"
#include "dbus/connect.hpp"
#include "page/accessible.hpp"
#include "page/long_text.hpp"
#include "page/page.hpp"
#include "page/waiting.hpp"
#include "settings/logic.hpp"

#include <utility>

namespace {

// What the page has asked the agent and not yet heard back about. Every
// answer is tied to one of the two cancellables, both cancelled in dispose:
// no answer ever reaches a page that is going away, so the handlers may hold
// the page without a reference.
struct PageState {
  // The refresh in flight; a newer refresh renews it, so that the older
  // one's answers never land over the newer state.
  vexl::Cancellable refresh;
  // Auto-start changes and restarts; only dispose cancels it.
  vexl::Cancellable actions;
  bool refreshing = false;
  bool restarting = false;      // from the click until the outcome is known
  unsigned autostart_calls = 0; // SetAutostart calls still waiting
};

} // namespace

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

  // Owned
  PageState* state;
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
  const std::string subtitle = vexl::text::breakable(
      vexl::text::readable_within(view.subtitle, vexl::text::kRowChars));
  adw_action_row_set_subtitle(row, subtitle.c_str());
  vexl::page::set_status_icon(icon, view.icon.c_str());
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

void on_autostart_changed(GObject*, GParamSpec*, VexlSettingsPage* self) {
  if (self->updating || !agent_of(self))
    return;
  const bool enable = vexl::compat::switch_row_get_active(self->autostart_row);
  ++self->state->autostart_calls;
  agent_of(self)->set_autostart(
      enable, self->state->actions.get(), [self, enable](vexl::Status changed) {
        --self->state->autostart_calls;
        if (changed) {
          toast(self, settings::autostart_changed_toast(enable));
          return;
        }
        vexl::log::error(kTarget, "set_autostart({}): {}", enable, changed.error());
        toast(self, settings::autostart_failed_toast(changed.error()));
        // Back to what the agent still has, without a second call. The
        // answer comes on a later turn of the main loop, after the switch's
        // own change has finished.
        set_switch(self, !enable);
      });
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

void finish_restart(VexlSettingsPage* self, const vexl::Status& outcome) {
  self->state->restarting = false;
  vexl::page::set_waiting(self->restart_button, false);
  // The button pauses a little longer while the agent comes back.
  gtk_widget_set_sensitive(self->restart_button, FALSE);
  if (!outcome)
    vexl::log::error(kTarget, "request_restart: {}", outcome.error());
  toast(self, settings::restart_toast(outcome));

  after_seconds<GtkWidget>(kRestartButtonPauseSeconds, self->restart_button,
                           [](GtkWidget* button) { gtk_widget_set_sensitive(button, TRUE); });
  after_seconds<VexlPage>(kRefreshAfterRestartSeconds, VEXL_PAGE(self), vexl_page_refresh);
}

void on_restart_clicked(GtkButton*, VexlSettingsPage* self) {
  if (!agent_of(self) || self->state->restarting)
    return;
  self->state->restarting = true;
  vexl::page::set_waiting(self->restart_button, true);
  agent_of(self)->request_restart(self->state->actions.get(), [self](vexl::Status request) {
    if (!settings::restart_starts_unit(request)) {
      finish_restart(self, settings::restart_outcome(std::move(request), {}));
      return;
    }
    // The agent did not take the request: its unit is started instead, and
    // the program's end is waited for without holding the window.
    vexl::process::run_async(
        vexl::dbus::agent_unit_start_command(), self->state->actions.get(),
        [self, request](vexl::Result<vexl::process::Exit> exit) {
          const vexl::Status started = vexl::dbus::agent_unit_start_status(exit);
          finish_restart(self, settings::restart_outcome(request, [&] { return started; }));
        });
  });
}

} // namespace

static void vexl_settings_page_dispose(GObject* object) {
  PageState& state = *VEXL_SETTINGS_PAGE(object)->state;
  state.refresh.cancel();
  state.actions.cancel();
  G_OBJECT_CLASS(vexl_settings_page_parent_class)->dispose(object);
}

static void vexl_settings_page_finalize(GObject* object) {
  delete VEXL_SETTINGS_PAGE(object)->state;
  G_OBJECT_CLASS(vexl_settings_page_parent_class)->finalize(object);
}

static void vexl_settings_page_class_init(VexlSettingsPageClass* klass) {
  auto* widget_class = GTK_WIDGET_CLASS(klass);
  G_OBJECT_CLASS(klass)->dispose = vexl_settings_page_dispose;
  G_OBJECT_CLASS(klass)->finalize = vexl_settings_page_finalize;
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
  vexl::page::wrap_group_descriptions(GTK_WIDGET(self));
  self->state = new PageState();
  // The agent's texts (version, addresses, errors) are shown as they are.
  for (AdwActionRow* row :
       {self->version_row, self->http_row, self->https_row, self->agent_status_row}) {
    adw_preferences_row_set_use_markup(ADW_PREFERENCES_ROW(row), FALSE);
    vexl::page::wrap_within_lines(row);
  }
}

static void connect_controls(VexlPage* page) {
  auto* self = VEXL_SETTINGS_PAGE(page);
  g_signal_connect_object(self->autostart_row, "notify::active", G_CALLBACK(on_autostart_changed),
                          self, G_CONNECT_DEFAULT);
  g_signal_connect_object(self->restart_button, "clicked", G_CALLBACK(on_restart_clicked), self,
                          G_CONNECT_DEFAULT);
}

namespace {

// The refresh's three calls, one after the other; every step shows whatever
// the one before gave. Each step asks on the refresh's current cancellable:
// a step only runs while its refresh is the newest one.
void read_autostart(VexlSettingsPage* self) {
  agent_of(self)->get_autostart_state(
      self->state->refresh.get(), [self](vexl::Result<std::string> state) {
        self->state->refreshing = false;
        // A failed read leaves the switch as it was, and so does a read that
        // may have crossed a change the user made and the agent is still on.
        if (!state || self->state->autostart_calls > 0)
          return;
        const auto view = settings::autostart_view(*state);
        gtk_widget_set_sensitive(self->autostart_row, view.sensitive);
        set_switch(self, view.active);
      });
}

void read_health(VexlSettingsPage* self) {
  agent_of(self)->get_agent_health(
      self->state->refresh.get(), [self](vexl::Result<vexl::dbus::AgentHealth> health) {
        const auto listeners = settings::listeners_view(health);
        set_row(self->http_row, self->http_status_icon, listeners.http);
        set_row(self->https_row, self->https_status_icon, listeners.https);
        read_autostart(self);
      });
}

} // namespace

static void refresh(VexlPage* page) {
  auto* self = VEXL_SETTINGS_PAGE(page);
  self->state->refreshing = true;
  agent_of(self)->get_version(
      self->state->refresh.renew(), [self](vexl::Result<std::string> version) {
        if (!version)
          vexl::log::warn(kTarget, "agent unreachable: {}", version.error());
        const auto connection = settings::connection_view(version);
        adw_action_row_set_subtitle(self->version_row,
                                    vexl::text::readable_within(connection.version, vexl::text::kRowChars).c_str());
        set_row(self->agent_status_row, self->agent_status_icon, connection.status);
        read_health(self);
      });
}

static void vexl_settings_page_page_init(VexlPageInterface* iface) {
  iface->connect_controls = connect_controls;
  iface->refresh = refresh;
}

bool vexl_settings_page_is_refreshing(VexlSettingsPage* self) {
  return self->state->refreshing;
}
