// SPDX-License-Identifier: GPL-3.0-or-later
#include "logs/page.hpp"

#include "base/cancellable.hpp"
#include "base/channel.hpp"
#include "base/files.hpp"
#include "base/gobj.hpp"
#include "base/i18n.hpp"
#include "base/logging.hpp"
#include "base/worker.hpp"
#include "compat/compat.hpp"
#include "logs/feed.hpp"
#include "logs/item.hpp"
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
  PageState();

  vexl::logs::TimeZonePtr zone;
  // Every entry of the timeline, newest first, and the ones the filter lets
  // through; the list view draws only those on screen.
  vexl::logs::EntryStore store;
  vexl::Ref<GtkCustomFilter> matching;
  vexl::Ref<GtkFilterListModel> shown;
  // What the list view is given of `shown`: all of it, except for the few
  // frames after a change that brings many new rows, while it grows.
  vexl::Ref<GtkSliceListModel> paced;
  // With the page between fetches, with the worker during one: the feed
  // remembers the last replies, so an unchanged log is not decoded again.
  std::unique_ptr<vexl::logs::LogFeed> feed;
  // The sending side of the page's result channel, copied into each worker.
  std::optional<vexl::Sender<vexl::logs::FetchResult>> results;
  vexl::logs::TimelinePtr timeline; // null until the first fetch is shown
  std::string filter;                 // the one the list shows
  // A filter typed while the list still lets go of its rows, a few dozen per
  // frame; it is applied once they are few.
  std::optional<std::string> pending_filter;
  bool fetching = false;
  guint fetch_count = 0;
  // The merged log being written on a worker; cancelled in dispose, so that
  // its outcome never reaches a page that is going away.
  vexl::Cancellable writes;
  bool writing = false;
};

// The filter is only asked while the page changes the store or the filter,
// both on the main thread, so it reads the page's filter text directly.
gboolean matches_filter(gpointer item, gpointer state) {
  return vexl::logs::matches(*vexl_log_item_get_entry(VEXL_LOG_ITEM(item)),
                             static_cast<const PageState*>(state)->filter);
}

PageState::PageState()
    : zone(g_time_zone_new_local()),
      matching(vexl::adopt_ref(gtk_custom_filter_new(matches_filter, this, nullptr))),
      // Without a filter every entry is shown, with no test per entry.
      shown(vexl::adopt_ref(
          gtk_filter_list_model_new(G_LIST_MODEL(g_object_ref(store.model())), nullptr))),
      paced(vexl::adopt_ref(
          gtk_slice_list_model_new(G_LIST_MODEL(g_object_ref(shown.get())), 0, G_MAXUINT))) {}

} // namespace

struct _VexlLogsPage {
  AdwBin parent_instance;

  // Template widgets
  GtkSearchEntry* search_entry;
  GtkButton* refresh_button;
  GtkButton* copy_button;
  GtkButton* save_button;
  GtkLabel* count_label;
  GtkScrolledWindow* scroller;
  GtkListView* list_view;

  // Owned
  guint refresh_timer;
  guint results_source;
  guint pacing_tick;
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
  if (self->pacing_tick != 0)
    gtk_widget_remove_tick_callback(GTK_WIDGET(self), std::exchange(self->pacing_tick, 0));
  self->state->results.reset();
  self->state->writes.cancel();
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
  gtk_widget_class_bind_template_child(widget_class, VexlLogsPage, scroller);
  gtk_widget_class_bind_template_child(widget_class, VexlLogsPage, list_view);
}

static void vexl_logs_page_init(VexlLogsPage* self) {
  gtk_widget_init_template(GTK_WIDGET(self));
  self->state = new PageState();
  GtkNoSelection* selection =
      gtk_no_selection_new(G_LIST_MODEL(g_object_ref(self->state->paced.get())));
  gtk_list_view_set_model(self->list_view, GTK_SELECTION_MODEL(selection));
  g_object_unref(selection);
  GtkListItemFactory* factory = vexl::logs::row_factory(self->state->zone.get());
  gtk_list_view_set_factory(self->list_view, factory);
  g_object_unref(factory);
}

namespace vexl {
namespace {

using compat::SaveChoice;
using log::target::kLogs;

std::size_t shown_count(const PageState& state) {
  return g_list_model_get_n_items(G_LIST_MODEL(state.shown.get()));
}

// The entries the filter lets through, newest first.
std::vector<logs::EntryPtr> shown_entries(const PageState& state) {
  GListModel* shown = G_LIST_MODEL(state.shown.get());
  std::vector<logs::EntryPtr> entries;
  entries.reserve(g_list_model_get_n_items(shown));
  for (guint i = 0; i < g_list_model_get_n_items(shown); ++i) {
    const auto item = adopt_ref(VEXL_LOG_ITEM(g_list_model_get_item(shown, i)));
    entries.push_back(vexl_log_item_get_entry(item.get()));
  }
  return entries;
}

bool scrolled_to_top(VexlLogsPage* self) {
  GtkAdjustment* vertical = gtk_scrolled_window_get_vadjustment(self->scroller);
  return gtk_adjustment_get_value(vertical) <= gtk_adjustment_get_lower(vertical);
}

void update_count(VexlLogsPage* self) {
  const PageState& state = *self->state;
  const std::size_t shown = shown_count(state);
  const std::string text = logs::count_text(state.timeline.get(), shown, state.filter);
  if (text != gtk_label_get_text(self->count_label))
    gtk_label_set_text(self->count_label, text.c_str());
  const logs::ButtonStates buttons = logs::button_states(*state.timeline, shown);
  gtk_widget_set_sensitive(GTK_WIDGET(self->copy_button), buttons.copy);
  // While a save is written the button shows that it waits.
  if (!state.writing)
    gtk_widget_set_sensitive(GTK_WIDGET(self->save_button), buttons.save);
}

// GTK's list view keeps rows for up to 200 items around the one at the top of
// the view (GTK 4.18 as well as 4.8), and makes them all within the change
// that brings them: a first timeline or a filter change would make 200 rows
// in one frame. The list view is given the new items a few per frame instead
// (a tall window shows about 40 rows, filled in five frames), until it has
// all the rows it keeps. Sixteen per frame made frames of 20 ms and more.
constexpr guint kRowsPerFrame = 8;
constexpr guint kRowsKept = 208;
// Letting go of a row costs about as much as making one: a filter change that
// takes the rows off the screen would drop 200 in one frame. The list is
// first cut down this many rows per frame, from the bottom, out of sight
// (about 130 ms for a full list: the search entry waits 150 ms after a key
// before it asks anyway).
constexpr guint kRowsDroppedPerFrame = 24;

gboolean grow_paced(GtkWidget* widget, GdkFrameClock*, gpointer) {
  auto* self = VEXL_LOGS_PAGE(widget);
  GtkSliceListModel* paced = self->state->paced.get();
  const guint given = gtk_slice_list_model_get_size(paced);
  const guint size = given < kRowsKept ? given + kRowsPerFrame : kRowsKept;
  if (size >= kRowsKept || size >= shown_count(*self->state)) {
    gtk_slice_list_model_set_size(paced, G_MAXUINT);
    self->pacing_tick = 0;
    return G_SOURCE_REMOVE;
  }
  gtk_slice_list_model_set_size(paced, size);
  return G_SOURCE_CONTINUE;
}

void start_ticking(VexlLogsPage* self, GtkTickCallback callback) {
  if (self->pacing_tick != 0)
    gtk_widget_remove_tick_callback(GTK_WIDGET(self), self->pacing_tick);
  self->pacing_tick = gtk_widget_add_tick_callback(GTK_WIDGET(self), callback, nullptr, nullptr);
}

// Call before a change that may bring many new rows.
void pace_rows(VexlLogsPage* self) {
  GtkSliceListModel* paced = self->state->paced.get();
  if (gtk_slice_list_model_get_size(paced) > kRowsPerFrame)
    gtk_slice_list_model_set_size(paced, kRowsPerFrame);
  if (self->pacing_tick == 0)
    start_ticking(self, grow_paced);
}

// How many items the list view holds rows for now.
guint rows_given(const PageState& state) {
  return std::min({gtk_slice_list_model_get_size(state.paced.get()),
                   static_cast<guint>(shown_count(state)), kRowsKept});
}

void show_timeline(VexlLogsPage* self, logs::TimelinePtr timeline) {
  PageState& state = *self->state;
  // An unchanged log comes back as the very same timeline: nothing to do.
  if (!timeline || timeline == state.timeline)
    return;
  // The list keeps its place on the entries the user is reading; one who
  // watches the top keeps seeing the newest entries arrive there.
  const bool at_top = scrolled_to_top(self);
  if (shown_count(state) == 0)
    pace_rows(self);
  state.timeline = std::move(timeline);
  state.store.show(state.timeline->entries);
  if (at_top && shown_count(state) > 0)
    compat::list_view_scroll_to(self->list_view, 0);
  update_count(self);
}

void change_filter_now(VexlLogsPage* self, std::string filter) {
  PageState& state = *self->state;
  pace_rows(self);
  const logs::FilterChange change = logs::filter_change(state.filter, filter);
  state.filter = std::move(filter);
  GtkFilter* matching = GTK_FILTER(state.matching.get());
  switch (change) {
  case logs::FilterChange::MatchAll:
    gtk_filter_list_model_set_filter(state.shown.get(), nullptr);
    break;
  case logs::FilterChange::Narrower:
    gtk_filter_changed(matching, GTK_FILTER_CHANGE_MORE_STRICT);
    break;
  case logs::FilterChange::Wider:
    gtk_filter_changed(matching, GTK_FILTER_CHANGE_LESS_STRICT);
    break;
  case logs::FilterChange::Different:
    if (gtk_filter_list_model_get_filter(state.shown.get()) == nullptr)
      gtk_filter_list_model_set_filter(state.shown.get(), matching);
    else
      gtk_filter_changed(matching, GTK_FILTER_CHANGE_DIFFERENT);
    break;
  }
  // Before the first timeline the page keeps reading "Loading…".
  if (state.timeline)
    update_count(self);
}

// Applies the filter that waits, at once: what is copied or saved is what
// the user asked for.
void apply_pending_filter(VexlLogsPage* self) {
  if (auto pending = std::exchange(self->state->pending_filter, std::nullopt))
    change_filter_now(self, std::move(*pending));
}

gboolean drop_rows_then_filter(GtkWidget* widget, GdkFrameClock*, gpointer) {
  auto* self = VEXL_LOGS_PAGE(widget);
  PageState& state = *self->state;
  const guint given = rows_given(state);
  if (given > kRowsPerFrame + kRowsDroppedPerFrame) {
    gtk_slice_list_model_set_size(state.paced.get(), given - kRowsDroppedPerFrame);
    return G_SOURCE_CONTINUE;
  }
  // The list grows again from here (pace_rows, inside, starts that; a Copy
  // or Save may have applied the filter already).
  self->pacing_tick = 0;
  apply_pending_filter(self);
  if (self->pacing_tick == 0)
    start_ticking(self, grow_paced);
  return G_SOURCE_REMOVE;
}

void apply_filter(VexlLogsPage* self, std::string filter) {
  PageState& state = *self->state;
  const bool dropping = state.pending_filter.has_value();
  if (!dropping && rows_given(state) <= kRowsPerFrame + kRowsDroppedPerFrame) {
    change_filter_now(self, std::move(filter));
    return;
  }
  // The latest text typed is the one applied once the rows are few.
  state.pending_filter = std::move(filter);
  if (!dropping)
    start_ticking(self, drop_rows_then_filter);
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
  if (filter == state.pending_filter.value_or(state.filter))
    return;
  apply_filter(self, std::move(filter));
}

void on_refresh_clicked(VexlLogsPage* self, GtkButton*) {
  vexl_page_refresh(VEXL_PAGE(self));
}

void on_copy_clicked(VexlLogsPage* self, GtkButton*) {
  apply_pending_filter(self);
  const PageState& state = *self->state;
  const std::vector<logs::EntryPtr> newest_first = shown_entries(state);
  const std::vector<logs::EntryPtr> oldest_first(newest_first.rbegin(), newest_first.rend());
  const std::string text = logs::log_text(oldest_first, state.zone.get());
  gdk_clipboard_set_text(gtk_widget_get_clipboard(GTK_WIDGET(self)), text.c_str());
  page::toast(self, _("Log copied to clipboard"));
}

void report_save_failure(const WeakRef<VexlLogsPage>& page, const Error& error) {
  log::error(kLogs, "save merged log: {}", error);
  if (const auto alive = page.lock())
    page::toast(alive.get(), vexl::i18n::tr("Couldn't save log: {}", error.one_line()));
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
        // TRANSLATORS: the English text keeps "entries" for every number.
        page::toast(self, vexl::i18n::ntr("Saved {} entries", "Saved {} entries", count, count));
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
  apply_pending_filter(self);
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
  compat::save_file_dialog(parent, _("Save merged log"), name,
                           [page, text, count](SaveChoice choice) {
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
  for (GtkWidget* list_item = gtk_widget_get_first_child(GTK_WIDGET(self->list_view));
       list_item != nullptr; list_item = gtk_widget_get_next_sibling(list_item)) {
    GtkWidget* row = gtk_widget_get_first_child(list_item);
    VexlLogItem* item = row != nullptr ? vexl::logs::row_item(row) : nullptr;
    if (item != nullptr && vexl_log_item_get_entry(item).get() == entry)
      return row;
  }
  return nullptr;
}

std::vector<vexl::logs::EntryPtr> vexl_logs_page_shown_entries(VexlLogsPage* self) {
  return vexl::shown_entries(*self->state);
}

bool vexl_logs_page_is_open(VexlLogsPage* self, const vexl::logs::LogEntry* entry) {
  VexlLogItem* item = self->state->store.item_of(entry);
  return item != nullptr && vexl_log_item_get_open(item);
}

bool vexl_logs_page_rows_settled(VexlLogsPage* self) {
  return self->pacing_tick == 0;
}

vexl::logs::TimelinePtr vexl_logs_page_get_timeline(VexlLogsPage* self) {
  return self->state->timeline;
}
