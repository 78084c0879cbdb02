// SPDX-License-Identifier: GPL-3.0-or-later
#include "origins/page.hpp"

#include "base/cancellable.hpp"
#include "base/display_text.hpp"
#include "base/gobj.hpp"
#include "base/i18n.hpp"
#include "base/logging.hpp"
#include "origins/logic.hpp"
#include "page/left_out.hpp"
#include "page/accessible.hpp"
#include "page/long_text.hpp"
#include "page/page.hpp"
#include "page/waiting.hpp"

#include <algorithm>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace {

// Marked with N_ only for extraction; it is translated with _() where the toast is shown.
constexpr const char* kGuidance =
    N_("Enter a full origin like https://example.com (no path or trailing slash).");

// Created in init and deleted in finalize, so every callback that runs before finalize finds it.
struct PageState {
  // What the last successful refresh added, so the next one removes exactly that.
  std::vector<vexl::Ref<GtkWidget>> rows;
  // The ListOrigins in flight; a newer refresh renews it, so that an older
  // list never lands over a newer one.
  vexl::Cancellable listing;
  // Approvals and revocations; only dispose cancels it. With both cancelled
  // there, no answer reaches a page that is going away, so the handlers may
  // hold the page without a reference.
  vexl::Cancellable actions;
  // True from a ListOrigins call until its answer; read by vexl_origins_page_is_waiting.
  bool refreshing = false;
  unsigned approvals = 0; // Approve calls waiting, the prompt's included
  // Revoke calls waiting for an answer.
  unsigned revocations = 0;
};

// What a row's trash button needs; owned by the button's handler.
struct RevokeTarget {
  // A plain pointer: the closure holding this target is watched on the page, so it is invalidated,
  // and the target deleted, when the page is finalized.
  VexlOriginsPage* page;
  std::string origin;
};

} // namespace

struct _VexlOriginsPage {
  AdwBin parent_instance;

  // Template widgets
  AdwEntryRow* add_origin_row;
  // Its waiting state follows `approvals`, not this page's own clicks alone.
  GtkButton* add_origin_button;
  // Holds the origin rows; shown only when the last list had entries.
  AdwPreferencesGroup* origins_group;
  // Shown instead of origins_group when there is nothing to list or the list failed.
  AdwPreferencesGroup* empty_group;

  // Owned
  PageState* state;
};

// Declared ahead because the type macro below refers to it.
static void vexl_origins_page_page_init(VexlPageInterface* iface);

G_DEFINE_FINAL_TYPE_WITH_CODE(VexlOriginsPage, vexl_origins_page, ADW_TYPE_BIN,
                              G_IMPLEMENT_INTERFACE(VEXL_TYPE_PAGE, vexl_origins_page_page_init))

static void vexl_origins_page_dispose(GObject* object) {
  // Cancelling both first keeps any late answer from reaching callbacks that hold `self` without a
  // reference; clearing `rows` then drops the page's own references to its rows.
  PageState& state = *VEXL_ORIGINS_PAGE(object)->state;
  state.listing.cancel();
  state.actions.cancel();
  state.rows.clear();
  G_OBJECT_CLASS(vexl_origins_page_parent_class)->dispose(object);
}

// The state is deleted here and not in dispose, because dispose may run more than once and uses
// the state.
static void vexl_origins_page_finalize(GObject* object) {
  delete VEXL_ORIGINS_PAGE(object)->state;
  G_OBJECT_CLASS(vexl_origins_page_parent_class)->finalize(object);
}

static void vexl_origins_page_class_init(VexlOriginsPageClass* klass) {
  auto* widget_class = GTK_WIDGET_CLASS(klass);
  G_OBJECT_CLASS(klass)->dispose = vexl_origins_page_dispose;
  G_OBJECT_CLASS(klass)->finalize = vexl_origins_page_finalize;

  // The resource is registered in main before any widget exists, so the template is found when the
  // first page is created.
  gtk_widget_class_set_template_from_resource(widget_class,
                                              "/com/brevalt/BrowserAgent/ui/origins_page.ui");
  // Each name must match an object id in the template.
  gtk_widget_class_bind_template_child(widget_class, VexlOriginsPage, add_origin_row);
  gtk_widget_class_bind_template_child(widget_class, VexlOriginsPage, add_origin_button);
  gtk_widget_class_bind_template_child(widget_class, VexlOriginsPage, origins_group);
  gtk_widget_class_bind_template_child(widget_class, VexlOriginsPage, empty_group);
}

static void vexl_origins_page_init(VexlOriginsPage* self) {
  // The template is built before the state, and `state` exists before any handler can run.
  gtk_widget_init_template(GTK_WIDGET(self));
  vexl::page::wrap_group_descriptions(GTK_WIDGET(self));
  self->state = new PageState();
}

namespace {

using vexl::log::target::kOrigins;

void toast(VexlOriginsPage* self, const std::string& text) {
  vexl::page::toast(self, text);
}

// Exactly one of the two groups is visible at a time.
void show_list(VexlOriginsPage* self, bool has_rows) {
  gtk_widget_set_visible(GTK_WIDGET(self->empty_group), !has_rows);
  gtk_widget_set_visible(GTK_WIDGET(self->origins_group), has_rows);
}

// Nothing happens without an agent.
void revoke(VexlOriginsPage* self, GtkWidget* button, const std::string& origin) {
  const vexl::dbus::AgentHandle agent = vexl::page::agent(self);
  if (!agent || !gtk_widget_get_sensitive(button))
    return; // this row's revocation is already waiting
  // The counter keeps the page reported as waiting until this answer arrives.
  vexl::page::set_waiting(button, true);
  ++self->state->revocations;
  // The button is held until the answer: the refresh that follows removes
  // its row.
  agent->revoke(origin, self->state->actions.get(),
                [self, button = vexl::share_ref(button), origin](vexl::Status done) {
                  // The counter drops before the refresh below, so the refresh is the only thing
                  // left waiting.
                  --self->state->revocations;
                  // The shared reference keeps the button usable here even if a refresh removed
                  // its row in the meantime.
                  vexl::page::set_waiting(button.get(), false);
                  if (done) {
                    toast(self, vexl::i18n::tr("Revoked {}", origin));
                  } else {
                    vexl::log::error(kOrigins, "revoke({}): {}", origin, done.error());
                    // TRANSLATORS: {0} is the origin, {1} the error's short text.
                    toast(self, vexl::i18n::tr("Could not revoke {0}: {1}", origin,
                                               done.error().short_text()));
                  }
                  // Refreshing after a failure as well keeps the list matching what the agent
                  // holds.
                  vexl_page_refresh(VEXL_PAGE(self));
                });
}

void on_revoke_clicked(GtkButton* button, RevokeTarget* target) {
  revoke(target->page, GTK_WIDGET(button), target->origin);
}

void connect_revoke(VexlOriginsPage* self, GtkWidget* button, std::string origin) {
  // The closure owns its RevokeTarget and deletes it through the notify when the closure goes.
  GClosure* closure =
      g_cclosure_new(G_CALLBACK(on_revoke_clicked), new RevokeTarget{self, std::move(origin)},
                     [](gpointer data, GClosure*) { delete static_cast<RevokeTarget*>(data); });
  // Ends the handler with the page and holds the page while it runs.
  g_object_watch_closure(G_OBJECT(self), closure);
  // FALSE runs the handler before the default handler of "clicked".
  g_signal_connect_closure(button, "clicked", closure, FALSE);
}

GtkWidget* origin_row(VexlOriginsPage* self, const vexl::dbus::OriginEntry& entry) {
  GtkWidget* row = adw_action_row_new();
  // Origins and sources come from web pages: never markup.
  adw_preferences_row_set_use_markup(ADW_PREFERENCES_ROW(row), FALSE);
  // The title is cut in the middle to 200 characters; the tooltip, up to 4000, is set only when
  // that cut happened.
  const std::string title = vexl::origins::row_title(entry.origin);
  adw_preferences_row_set_title(ADW_PREFERENCES_ROW(row), title.c_str());
  if (const auto tooltip = vexl::origins::row_tooltip(entry.origin))
    gtk_widget_set_tooltip_text(row, tooltip->c_str());
  const std::string subtitle = vexl::origins::row_subtitle(entry.approved_at, entry.source);
  adw_action_row_set_subtitle(ADW_ACTION_ROW(row), subtitle.c_str());
  vexl::page::wrap_within_lines(ADW_ACTION_ROW(row));

  GtkWidget* button = gtk_button_new_from_icon_name("user-trash-symbolic");
  gtk_widget_set_tooltip_text(button, _("Revoke this origin"));
  vexl::page::set_accessible_label(button, _("Revoke this origin"));
  gtk_widget_add_css_class(button, "flat");
  gtk_widget_set_valign(button, GTK_ALIGN_CENTER);
  // The full origin from the agent is what gets revoked, not the shortened title.
  connect_revoke(self, button, entry.origin);
  adw_action_row_add_suffix(ADW_ACTION_ROW(row), button);
  return row;
}

// `rows` also holds the "more origins" note, so it is removed with the rows; other children of the
// group stay.
void remove_rows(VexlOriginsPage* self) {
  for (const auto& row : self->state->rows)
    adw_preferences_group_remove(self->origins_group, row.get());
  self->state->rows.clear();
}

// The Approve control waits while any approval does, the prompt's included.
void approval_started(VexlOriginsPage* self) {
  // Only the step from 0 to 1 sets the button waiting: a second approval while one waits (1 to 2)
  // changes nothing.
  if (self->state->approvals++ == 0)
    vexl::page::set_waiting(GTK_WIDGET(self->add_origin_button), true);
}

void approval_answered(VexlOriginsPage* self) {
  // Only the step from 1 to 0 ends the wait.
  if (--self->state->approvals == 0)
    vexl::page::set_waiting(GTK_WIDGET(self->add_origin_button), false);
}

void approve(VexlOriginsPage* self) {
  const vexl::dbus::AgentHandle agent = vexl::page::agent(self);
  // Enter in the entry while the button waits does what the button would.
  if (!agent || self->state->approvals > 0)
    return;
  const auto origin =
      vexl::origins::normalise_origin(gtk_editable_get_text(GTK_EDITABLE(self->add_origin_row)));
  if (!origin) {
    toast(self, _(kGuidance));
    return;
  }
  approval_started(self);
  // The callback holds `self` without a reference; dispose cancels `actions`, so it never runs on
  // a page that is going.
  agent->approve(*origin, self->state->actions.get(), [self, origin = *origin](vexl::Status done) {
    approval_answered(self);
    if (!done) {
      vexl::log::error(kOrigins, "approve({}): {}", origin, done.error());
      // TRANSLATORS: {0} is the origin, {1} the error's short text.
      toast(self, vexl::i18n::tr("Could not approve {0}: {1}", origin, done.error().short_text()));
      return;
    }
    // The entry is cleared only on success, so failed text stays there to be corrected.
    gtk_editable_set_text(GTK_EDITABLE(self->add_origin_row), "");
    toast(self, vexl::i18n::tr("Approved {}", origin));
    // The refresh brings in the new origin's row with the agent's date and source.
    vexl_page_refresh(VEXL_PAGE(self));
  });
}

// The swapped connections pass the page first and the emitter second.
void on_approve(VexlOriginsPage* self, gpointer /*emitter*/) {
  approve(self);
}

} // namespace

// g_signal_connect_object ties both handlers to the page, so they end with it.
static void connect_controls(VexlPage* page) {
  auto* self = VEXL_ORIGINS_PAGE(page);
  // Enter in the entry and the button do exactly the same.
  g_signal_connect_object(self->add_origin_button, "clicked", G_CALLBACK(on_approve), self,
                          G_CONNECT_SWAPPED);
  g_signal_connect_object(self->add_origin_row, "entry-activated", G_CALLBACK(on_approve), self,
                          G_CONNECT_SWAPPED);
}

static void refresh(VexlPage* page) {
  auto* self = VEXL_ORIGINS_PAGE(page);
  self->state->refreshing = true;
  // renew() gives this call a fresh cancellable, so an older listing still in flight never
  // overwrites this one.
  vexl::page::agent(self)->list_origins(
      self->state->listing.renew(),
      [self](vexl::Result<std::vector<vexl::dbus::OriginEntry>> entries) {
        // Cleared on both outcomes before anything else, so is_waiting does not stay true after a
        // failure.
        self->state->refreshing = false;
        if (!entries) {
          // The rows stay, hidden, until a refresh succeeds.
          vexl::log::warn(kOrigins, "list_origins: {}", entries.error());
          show_list(self, false);
          return;
        }
        // Old rows go only once a new list has arrived.
        remove_rows(self);
        show_list(self, !entries->empty());
        // With 350 entries, 300 rows are shown and a note reads "50 more origins are not shown".
        const std::size_t shown = std::min(entries->size(), vexl::origins::kMaxShownOrigins);
        for (const auto& entry : std::span(*entries).first(shown)) {
          GtkWidget* row = origin_row(self, entry);
          adw_preferences_group_add(self->origins_group, row);
          // The reference lets remove_rows find exactly these rows on the next refresh.
          self->state->rows.push_back(vexl::share_ref(row));
        }
        if (shown < entries->size()) {
          GtkWidget* note =
              vexl::page::left_out_label(vexl::origins::left_out_text(entries->size() - shown));
          adw_preferences_group_add(self->origins_group, note);
          self->state->rows.push_back(vexl::share_ref(note));
        }
      });
}

// Fills the VexlPage interface with this page's functions.
static void vexl_origins_page_page_init(VexlPageInterface* iface) {
  iface->connect_controls = connect_controls;
  iface->refresh = refresh;
}

// Approves `origin` as given, without normalising it, and counts toward the same waiting state as
// the page's own button. Without an agent, or once the page has been disposed, nothing happens and
// `done` is not called.
void vexl_origins_page_approve(VexlOriginsPage* self, const std::string& origin,
                               std::function<void(vexl::Status)> done) {
  const vexl::dbus::AgentHandle agent = vexl::page::agent(self);
  if (!agent || self->state->actions.cancelled())
    return;
  approval_started(self);
  agent->approve(origin, self->state->actions.get(),
                 [self, done = std::move(done)](vexl::Status answer) {
                   // The counter drops before `done` runs, so a caller asking is_waiting from
                   // `done` sees this approval as answered.
                   approval_answered(self);
                   done(std::move(answer));
                 });
}

// True while a listing, an approval or a revocation is still waiting for the agent.
bool vexl_origins_page_is_waiting(VexlOriginsPage* self) {
  const PageState& state = *self->state;
  return state.refreshing || state.approvals > 0 || state.revocations > 0;
}
