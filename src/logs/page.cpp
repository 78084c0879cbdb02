// SPDX-License-Identifier: GPL-3.0-or-later
#include "logs/page.hpp"

#include "base/cancellable.hpp"
#include "base/channel.hpp"
#include "base/files.hpp"
#include "base/gobj.hpp"
#include "base/logging.hpp"
#include "base/worker.hpp"
#include "compat/compat.hpp"
#include "logs/feed.hpp"
#include "logs/rows.hpp"
#include "page/waiting.hpp"

#include <fmt/format.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace {

struct PageState {
  explicit PageState(GtkListBox* box) : zone(g_time_zone_new_local()), rows(box, zone.get()) {}

  vexl::logs::TimeZonePtr zone;
  vexl::logs::RowList rows;
  // With the page between fetches, with the worker during one: the feed
  // remembers the last replies, so an unchanged log is not decoded again.
  std::unique_ptr<vexl::logs::LogFeed> feed;
  // The sending side of the page's result channel, copied into each worker.
  std::optional<vexl::Sender<vexl::logs::FetchResult>> results;
  vexl::logs::TimelinePtr timeline; // null until the first fetch is shown
  std::string filter;
  bool fetching = false;
  guint fetch_count = 0;
  // The merged log being written on a worker; cancelled in dispose, so that
  // its outcome never reaches a page that is going away.
  vexl::Cancellable writes;
  bool writing = false;
};

} // namespace

struct _VexlLogsPage {
  AdwBin parent_instance;

  // Template widgets
  GtkSearchEntry* search_entry;
  GtkButton* refresh_button;
  GtkButton* copy_button;
  GtkButton* save_button;
  GtkLabel* count_label;
  GtkListBox* list_box;

  // Owned
  guint refresh_timer;
  guint results_source;
  PageState* state;
};

static void vexl_logs_page_page_init(VexlPageInterface* iface);

G_DEFINE_FINAL_TYPE_WITH_CODE(VexlLogsPage, vexl_logs_page, ADW_TYPE_BIN,
                              G_IMPLEMENT_INTERFACE(VEXL_TYPE_PAGE, vexl_logs_page_page_init))

static void vexl_logs_page_dispose(GObject* object) {
  auto* self = VEXL_LOGS_PAGE(object);
  g_clear_handle_id(&self->refresh_timer, g_source_remove);
  // Closes the receiving side: a fetch still running drops its result, and
  // no later refresh starts one.
  g_clear_handle_id(&self->results_source, g_source_remove);
  self->state->results.reset();
  self->state->writes.cancel();
  self->state->rows.forget();
  G_OBJECT_CLASS(vexl_logs_page_parent_class)->dispose(object);
}

static void vexl_logs_page_finalize(GObject* object) {
  delete VEXL_LOGS_PAGE(object)->state;
  G_OBJECT_CLASS(vexl_logs_page_parent_class)->finalize(object);
}

static void vexl_logs_page_class_init(VexlLogsPageClass* klass) {
  auto* widget_class = GTK_WIDGET_CLASS(klass);
  G_OBJECT_CLASS(klass)->dispose = vexl_logs_page_dispose;
  G_OBJECT_CLASS(klass)->finalize = vexl_logs_page_finalize;

  gtk_widget_class_set_template_from_resource(widget_class,
                                              "/com/brevalt/BrowserAgent/ui/logs_page.ui");
  gtk_widget_class_bind_template_child(widget_class, VexlLogsPage, search_entry);
  gtk_widget_class_bind_template_child(widget_class, VexlLogsPage, refresh_button);
  gtk_widget_class_bind_template_child(widget_class, VexlLogsPage, copy_button);
  gtk_widget_class_bind_template_child(widget_class, VexlLogsPage, save_button);
  gtk_widget_class_bind_template_child(widget_class, VexlLogsPage, count_label);
  gtk_widget_class_bind_template_child(widget_class, VexlLogsPage, list_box);
}

static void vexl_logs_page_init(VexlLogsPage* self) {
  gtk_widget_init_template(GTK_WIDGET(self));
  self->state = new PageState(self->list_box);
}

namespace vexl {
namespace {

using compat::SaveChoice;
using log::target::kLogs;

void update_count(VexlLogsPage* self) {
  const PageState& state = *self->state;
  const std::size_t shown = state.rows.entries().size();
  const std::string text = logs::count_text(state.timeline.get(), shown, state.filter);
  if (text != gtk_label_get_text(self->count_label))
    gtk_label_set_text(self->count_label, text.c_str());
  const logs::ButtonStates buttons = logs::button_states(*state.timeline, shown);
  gtk_widget_set_sensitive(GTK_WIDGET(self->copy_button), buttons.copy);
  // While a save is written the button shows that it waits.
  if (!state.writing)
    gtk_widget_set_sensitive(GTK_WIDGET(self->save_button), buttons.save);
}

void update_list(VexlLogsPage* self) {
  PageState& state = *self->state;
  state.rows.show(logs::shown_entries(*state.timeline, state.filter));
  update_count(self);
}

void show_timeline(VexlLogsPage* self, logs::TimelinePtr timeline) {
  PageState& state = *self->state;
  // An unchanged log comes back as the very same timeline: nothing to do.
  if (!timeline || timeline == state.timeline)
    return;
  state.timeline = std::move(timeline);
  update_list(self);
  state.rows.keep_only(state.timeline->entries);
}

void apply_result(VexlLogsPage* self, logs::FetchResult result) {
  PageState& state = *self->state;
  state.fetching = false;
  state.feed = std::move(result.feed);
  show_timeline(self, std::move(result.timeline));
}

// The page's channel lives as long as the page; what arrives after the page
// is gone is dropped.
void open_results_channel(VexlLogsPage* self) {
  auto [sender, receiver] = make_channel<logs::FetchResult>();
  self->state->results.emplace(std::move(sender));
  auto page = std::make_shared<WeakRef<VexlLogsPage>>(self);
  self->results_source =
      drain_on_main_loop<logs::FetchResult>(std::move(receiver), [page](logs::FetchResult result) {
        if (const auto alive = page->lock())
          apply_result(alive.get(), std::move(result));
      });
}

void start_fetch(VexlLogsPage* self) {
  PageState& state = *self->state;
  if (state.fetching || !state.results)
    return;
  if (!state.feed)
    state.feed = std::make_unique<logs::LogFeed>();
  state.fetching = true;
  ++state.fetch_count;
  if (Status started = logs::start_fetch(std::move(state.feed), *state.results); !started) {
    // The next refresh tries again, with a new feed.
    state.fetching = false;
    log::warn(kLogs, "fetch logs: start worker: {}", started.error());
  }
}

void on_search_changed(VexlLogsPage* self, GtkSearchEntry*) {
  PageState& state = *self->state;
  std::string filter = logs::filter_text(gtk_editable_get_text(GTK_EDITABLE(self->search_entry)));
  if (filter == state.filter)
    return;
  state.filter = std::move(filter);
  // Before the first timeline the page keeps reading "Loading…".
  if (state.timeline)
    update_list(self);
}

void on_refresh_clicked(VexlLogsPage* self, GtkButton*) {
  vexl_page_refresh(VEXL_PAGE(self));
}

void on_copy_clicked(VexlLogsPage* self, GtkButton*) {
  const PageState& state = *self->state;
  const auto& newest_first = state.rows.entries();
  const std::vector<logs::EntryPtr> oldest_first(newest_first.rbegin(), newest_first.rend());
  const std::string text = logs::log_text(oldest_first, state.zone.get());
  gdk_clipboard_set_text(gtk_widget_get_clipboard(GTK_WIDGET(self)), text.c_str());
  page::toast(self, "Log copied to clipboard");
}

void report_save_failure(const WeakRef<VexlLogsPage>& page, const Error& error) {
  log::error(kLogs, "save merged log: {}", error);
  if (const auto alive = page.lock())
    page::toast(alive.get(), "Couldn't save log: " + error.one_line());
}

// The text may be megabytes and the disk slow: it is written on a worker,
// the Save button waiting meanwhile.
void write_log(VexlLogsPage* self, std::string path, std::shared_ptr<const std::string> text,
               std::size_t count) {
  PageState& state = *self->state;
  state.writing = true;
  page::set_waiting(GTK_WIDGET(self->save_button), true);
  run_in_thread<Status>(
      state.writes.get(), [path = std::move(path), text] { return files::save_text(path, *text); },
      [self, count](Status saved) {
        self->state->writing = false;
        page::set_waiting(GTK_WIDGET(self->save_button), false);
        update_count(self);
        if (!saved) {
          report_save_failure(WeakRef<VexlLogsPage>(self), saved.error());
          return;
        }
        page::toast(self, fmt::format("Saved {} entries", count));
      });
}

void finish_save(const WeakRef<VexlLogsPage>& page, std::shared_ptr<const std::string> text,
                 std::size_t count, SaveChoice choice) {
  switch (choice.outcome) {
  case SaveChoice::Outcome::Dismissed:
    return;
  case SaveChoice::Outcome::Failed:
    report_save_failure(page, Error(choice.message));
    return;
  case SaveChoice::Outcome::Chosen:
    break;
  }
  std::string path = take_string(g_file_get_path(choice.file.get()));
  const auto alive = page.lock();
  // Nothing is written once the window has closed.
  if (path.empty() || !alive || alive->state->writes.cancelled())
    return;
  write_log(alive.get(), std::move(path), std::move(text), count);
}

void on_save_clicked(VexlLogsPage* self, GtkButton*) {
  const PageState& state = *self->state;
  if (!state.timeline || state.writing)
    return;
  // The text is taken now, whatever the filter; the dialog may stay open
  // across several refreshes.
  auto text = std::make_shared<const std::string>(
      logs::log_text(state.timeline->entries, state.zone.get()));
  if (text->empty())
    return;
  const std::size_t count = state.timeline->entries.size();
  GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(self));
  GtkWindow* parent = root != nullptr && GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr;
  const std::string name =
      logs::merged_log_file_name(std::chrono::system_clock::now(), state.zone.get());
  auto page = std::make_shared<WeakRef<VexlLogsPage>>(self);
  compat::save_file_dialog(parent, "Save merged log", name, [page, text, count](SaveChoice choice) {
    finish_save(*page, text, count, std::move(choice));
  });
}

} // namespace
} // namespace vexl

static void connect_controls(VexlPage* page) {
  auto* self = VEXL_LOGS_PAGE(page);
  g_signal_connect_object(self->search_entry, "search-changed", G_CALLBACK(vexl::on_search_changed),
                          self, G_CONNECT_SWAPPED);
  g_signal_connect_object(self->refresh_button, "clicked", G_CALLBACK(vexl::on_refresh_clicked),
                          self, G_CONNECT_SWAPPED);
  g_signal_connect_object(self->copy_button, "clicked", G_CALLBACK(vexl::on_copy_clicked), self,
                          G_CONNECT_SWAPPED);
  g_signal_connect_object(self->save_button, "clicked", G_CALLBACK(vexl::on_save_clicked), self,
                          G_CONNECT_SWAPPED);
  vexl::open_results_channel(self);
}

static void refresh(VexlPage* page) {
  vexl::start_fetch(VEXL_LOGS_PAGE(page));
}

static void vexl_logs_page_page_init(VexlPageInterface* iface) {
  iface->connect_controls = connect_controls;
  iface->refresh = refresh;
}

void vexl_logs_page_set_refresh_timer(VexlLogsPage* self, guint source_id) {
  g_clear_handle_id(&self->refresh_timer, g_source_remove);
  self->refresh_timer = source_id;
}

void vexl_logs_page_focus_search(VexlLogsPage* self) {
  gtk_widget_grab_focus(GTK_WIDGET(self->search_entry));
}

bool vexl_logs_page_is_fetching(VexlLogsPage* self) {
  return self->state->fetching;
}

guint vexl_logs_page_get_fetch_count(VexlLogsPage* self) {
  return self->state->fetch_count;
}

void vexl_logs_page_show_timeline(VexlLogsPage* self, vexl::logs::TimelinePtr timeline) {
  vexl::show_timeline(self, std::move(timeline));
}

GtkWidget* vexl_logs_page_row_of(VexlLogsPage* self, const vexl::logs::LogEntry* entry) {
  return self->state->rows.row_of(entry);
}

const std::vector<vexl::logs::EntryPtr>& vexl_logs_page_shown_entries(VexlLogsPage* self) {
  return self->state->rows.entries();
}

vexl::logs::TimelinePtr vexl_logs_page_get_timeline(VexlLogsPage* self) {
  return self->state->timeline;
}
