// SPDX-License-Identifier: GPL-3.0-or-later
#include "test_prints/page.hpp"

#include "base/cancellable.hpp"
#include "base/display_text.hpp"
#include "base/gobj.hpp"
#include "base/i18n.hpp"
#include "base/logging.hpp"
#include "base/worker.hpp"
#include "dims/dims.hpp"
#include "open_zpl/open.hpp"
#include "page/accessible.hpp"
#include "page/left_out.hpp"
#include "page/long_text.hpp"
#include "page/page.hpp"
#include "page/reveal.hpp"
#include "page/turns.hpp"
#include "page/waiting.hpp"
#include "preview/dialog.hpp"
#include "test_prints/demos.hpp"
#include "test_prints/logic.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using vexl::dbus::PrinterInfo;

// One printer of the picker. The check button and spinner live inside the row.
struct PrinterRow {
  vexl::Ref<VexlPrinterItem> item;
  vexl::Ref<GtkWidget> row;
  GtkCheckButton* check;
  GtkSpinner* spinner;
};

struct PageState {
  // Shared with the Printers page inside the window.
  vexl::Ref<VexlPrinterList> printers;
  // One row per printer of the last list, in its order.
  std::vector<PrinterRow> printer_rows;
  // The printers of the last list whose rows are still to be built, the one
  // to select once its row is, how many the list left out, and the idle
  // source that builds them a few at a time.
  std::vector<vexl::Ref<VexlPrinterItem>> unbuilt_printers;
  std::optional<std::size_t> pick;
  std::size_t printers_left_out_count = 0;
  guint printer_source = 0;
  std::vector<vexl::Ref<GtkWidget>> demo_rows;
  // The demos still to be listed, with how many the list left out, and the
  // idle source that lists them a few at a time.
  std::vector<vexl::demos::Demo> unlisted_demos;
  std::size_t demos_left_out = 0;
  guint demo_source = 0;
  vexl::Ref<GtkWidget> empty_row;         // "No printers connected" while shown
  vexl::Ref<GtkWidget> printers_left_out; // below a printer list cut short
  std::optional<std::size_t> selected;    // into `printer_rows`
  bool demos_loaded = false;
  bool refreshed = false; // whether the page has been refreshed before
  // The printer and demo rows built show a few per frame while the page is
  // on screen.
  vexl::page::PacedReveal reveal;
  // The demo list, sends and preview fetches, cancelled with the page: an
  // answer that comes later finds nobody to tell.
  vexl::Cancellable operations;
};

// What a demo's Send and Preview buttons need; owned by the button's handler.
struct DemoTarget {
  VexlTestPrintsPage* page;
  // One copy of the demo for both of its buttons: its texts may be long.
  std::shared_ptr<const vexl::demos::Demo> demo;
};

constexpr const char* kSendLabel = N_("Send");

constexpr int kRowIconSize = 20;

} // namespace

struct _VexlTestPrintsPage {
  AdwBin parent_instance;

  // Template widgets
  AdwPreferencesGroup* printers_group;
  AdwComboRow* dpi_row;
  AdwPreferencesGroup* demos_group;
  GtkWidget* paste_zpl_button;

  // Owned
  PageState* state;
};

static void vexl_test_prints_page_page_init(VexlPageInterface* iface);

G_DEFINE_FINAL_TYPE_WITH_CODE(VexlTestPrintsPage, vexl_test_prints_page, ADW_TYPE_BIN,
                              G_IMPLEMENT_INTERFACE(VEXL_TYPE_PAGE,
                                                    vexl_test_prints_page_page_init))

static void vexl_test_prints_page_dispose(GObject* object) {
  PageState& state = *VEXL_TEST_PRINTS_PAGE(object)->state;
  state.operations.cancel();
  state.reveal.stop();
  g_clear_handle_id(&state.demo_source, g_source_remove);
  g_clear_handle_id(&state.printer_source, g_source_remove);
  state.unbuilt_printers.clear();
  if (state.printers)
    g_signal_handlers_disconnect_by_data(state.printers.get(), object);
  state.printers = {};
  state.printer_rows.clear();
  state.demo_rows.clear();
  state.empty_row = {};
  G_OBJECT_CLASS(vexl_test_prints_page_parent_class)->dispose(object);
}

static void vexl_test_prints_page_finalize(GObject* object) {
  delete VEXL_TEST_PRINTS_PAGE(object)->state;
  G_OBJECT_CLASS(vexl_test_prints_page_parent_class)->finalize(object);
}

static void vexl_test_prints_page_class_init(VexlTestPrintsPageClass* klass) {
  auto* widget_class = GTK_WIDGET_CLASS(klass);
  G_OBJECT_CLASS(klass)->dispose = vexl_test_prints_page_dispose;
  G_OBJECT_CLASS(klass)->finalize = vexl_test_prints_page_finalize;

  gtk_widget_class_set_template_from_resource(widget_class,
                                              "/com/brevalt/BrowserAgent/ui/test_prints_page.ui");
  gtk_widget_class_bind_template_child(widget_class, VexlTestPrintsPage, printers_group);
  gtk_widget_class_bind_template_child(widget_class, VexlTestPrintsPage, dpi_row);
  gtk_widget_class_bind_template_child(widget_class, VexlTestPrintsPage, demos_group);
  gtk_widget_class_bind_template_child(widget_class, VexlTestPrintsPage, paste_zpl_button);
}

static void vexl_test_prints_page_init(VexlTestPrintsPage* self) {
  gtk_widget_init_template(GTK_WIDGET(self));
  vexl::page::wrap_group_descriptions(GTK_WIDGET(self));
  self->state = new PageState();
  self->state->reveal.attach(GTK_WIDGET(self));
}

namespace {

namespace tp = vexl::test_prints;
using vexl::log::target::kTestPrints;

const PrinterInfo* selected_printer(const PageState& state) {
  if (!state.selected || *state.selected >= state.printer_rows.size())
    return nullptr;
  return &vexl_printer_item_get_info(state.printer_rows[*state.selected].item.get());
}

// The selected printer's record; null while it has none.
const vexl::dims::PrinterDims* selected_record(const PageState& state) {
  if (!state.selected || *state.selected >= state.printer_rows.size())
    return nullptr;
  return vexl_printer_item_get_dims(state.printer_rows[*state.selected].item.get());
}

tp::DpiChoice dpi_choice(VexlTestPrintsPage* self) {
  return tp::dpi_choice_at(adw_combo_row_get_selected(self->dpi_row));
}

void update_dpi_subtitle(VexlTestPrintsPage* self) {
  const PageState& state = *self->state;
  const std::uint32_t detected = tp::detected_dpi(selected_record(state));
  const std::string subtitle =
      tp::dpi_subtitle(dpi_choice(self), selected_printer(state) != nullptr, detected);
  adw_action_row_set_subtitle(ADW_ACTION_ROW(self->dpi_row), subtitle.c_str());
}

// A row whose texts are shown as they are, never as markup.
GtkWidget* text_row(const std::string& title, const std::string& subtitle) {
  GtkWidget* row = adw_action_row_new();
  adw_preferences_row_set_use_markup(ADW_PREFERENCES_ROW(row), FALSE);
  adw_preferences_row_set_title(ADW_PREFERENCES_ROW(row), vexl::text::breakable(title).c_str());
  adw_action_row_set_subtitle(ADW_ACTION_ROW(row), vexl::text::breakable(subtitle).c_str());
  vexl::page::wrap_within_lines(ADW_ACTION_ROW(row));
  return row;
}

void add_icon(GtkWidget* row, const char* icon_name) {
  GtkWidget* image = gtk_image_new_from_icon_name(icon_name);
  gtk_image_set_pixel_size(GTK_IMAGE(image), kRowIconSize);
  adw_action_row_add_prefix(ADW_ACTION_ROW(row), image);
}

void show_toast(VexlTestPrintsPage* self, const std::string& text) {
  vexl::page::toast(self, text);
}

// --- Sending a demo

// The label goes out exactly as the agent served it; `printed` runs once
// the outcome has been shown.
void print_demo(VexlTestPrintsPage* self, const std::string& uid, const vexl::demos::Demo& demo,
                std::uint32_t dpi, const std::string& zpl, std::function<void()> printed = {}) {
  const vexl::dbus::AgentHandle& agent = vexl::page::agent(self);
  if (!agent) {
    if (printed)
      printed();
    return;
  }
  agent->print_zpl(uid, zpl, self->state->operations.get(),
                   [self, uid, id = demo.id, title = demo.title, dpi, printed](vexl::Status done) {
                     if (done) {
                       show_toast(self, tp::sent_toast(title, dpi));
                     } else {
                       vexl::log::warn(kTestPrints, "print_zpl({}, {}): {}", uid, id,
                                       vexl::log::one_line(done.error()));
                       show_toast(self, tp::send_failed_toast(done.error()));
                     }
                     if (printed)
                       printed();
                   });
}

// The Send button waits from the click until the outcome's toast. The
// button lives as long as the page, and nothing answers once the page is
// gone.
void send_demo(VexlTestPrintsPage* self, GtkWidget* button, const vexl::demos::Demo& demo) {
  if (!vexl::page::agent(self))
    return;
  const PrinterInfo* printer = selected_printer(*self->state);
  if (printer == nullptr) {
    show_toast(self, _("Pick a printer first."));
    return;
  }
  const std::string uid = printer->uid;
  const std::uint32_t dpi =
      tp::send_dpi(dpi_choice(self), tp::detected_dpi(selected_record(*self->state)));

  vexl::page::start_waiting(button);
  vexl::run_in_thread<vexl::Result<std::string>>(
      self->state->operations.get(),
      [id = demo.id, dpi] { return vexl::demos::fetch_zpl(id, dpi); },
      [self, button, uid, demo, dpi](vexl::Result<std::string> zpl) {
        if (!zpl) {
          vexl::log::warn(kTestPrints, "demos::fetch_zpl({}, {}): {}", demo.id, dpi, zpl.error());
          show_toast(self, tp::load_failed_toast(zpl.error()));
          vexl::page::stop_waiting(button);
          return;
        }
        print_demo(self, uid, demo, dpi, *zpl, [button] { vexl::page::stop_waiting(button); });
      });
}

// --- Previewing a demo

// The preview offers to send to the printer selected when it opened, for
// whose media it was drawn.
std::optional<vexl::preview::SendAction>
send_from_preview(VexlTestPrintsPage* self, const vexl::demos::Demo& demo, std::uint32_t dpi) {
  const PrinterInfo* printer = selected_printer(*self->state);
  if (printer == nullptr)
    return std::nullopt;
  auto page = std::make_shared<vexl::WeakRef<VexlTestPrintsPage>>(self);
  return vexl::preview::SendAction{
      // TRANSLATORS: {} is the printer's name.
      .tooltip = vexl::i18n::tr("Send to {}", vexl::dims::shown(*printer).name),
      .send = [page, uid = printer->uid, demo, dpi](const std::string& zpl) {
        if (const auto alive = page->lock())
          print_demo(alive.get(), uid, demo, dpi, zpl);
      }};
}

vexl::preview::PreviewSetup demo_preview_setup(VexlTestPrintsPage* self,
                                               const vexl::demos::Demo& demo, std::uint32_t dpi) {
  vexl::preview::PreviewSetup setup;
  setup.subtitle = fmt::format("{} \u00b7 {} dpi", tp::demo_title(demo), dpi);
  setup.options.dpi = static_cast<int>(dpi);
  if (selected_printer(*self->state) != nullptr) {
    const tp::PreviewMedia media = tp::preview_media(selected_record(*self->state));
    setup.options.print_width = media.print_width;
    setup.options.label_length = media.label_length;
    // What this printer will cut shows behind its edges.
    setup.media = {media.print_width, media.label_length};
  }
  setup.file_stem = fmt::format("{}-{}dpi", demo.id, dpi);
  setup.send = send_from_preview(self, demo, dpi);
  return setup;
}

// The demo is fetched on a worker: a slow agent must not hold the window.
void fetch_for_preview(VexlTestPrintsPage* self, GtkWidget* preview, const std::string& id,
                       std::uint32_t dpi) {
  auto alive = std::make_shared<vexl::WeakRef<GtkWidget>>(preview);
  vexl::run_in_thread<vexl::Result<std::string>>(
      self->state->operations.get(), [id, dpi] { return vexl::demos::fetch_zpl(id, dpi); },
      [alive, id, dpi](vexl::Result<std::string> zpl) {
        if (!zpl)
          vexl::log::warn(kTestPrints, "demos::fetch_zpl({}, {}): {}", id, dpi, zpl.error());
        const auto preview = alive->lock();
        if (!preview)
          return;
        if (zpl)
          vexl::preview::show_zpl(preview.get(), std::move(*zpl));
        else
          vexl::preview::show_failure(preview.get(), _("Couldn't load the demo label"),
                                      zpl.error());
      });
}

void preview_demo(VexlTestPrintsPage* self, GtkWidget* button, const vexl::demos::Demo& demo) {
  const std::uint32_t detected = tp::detected_dpi(selected_record(*self->state));
  const std::uint32_t dpi = tp::send_dpi(dpi_choice(self), detected);
  GtkWidget* preview = vexl::preview::open(button, demo_preview_setup(self, demo, dpi));
  if (preview != nullptr)
    fetch_for_preview(self, preview, demo.id, dpi);
}

void on_preview_clicked(GtkButton* button, DemoTarget* target) {
  preview_demo(target->page, GTK_WIDGET(button), *target->demo);
}

void on_send_clicked(GtkButton* button, DemoTarget* target) {
  // A send still waiting for its outcome is not started again.
  if (!gtk_widget_get_sensitive(GTK_WIDGET(button)))
    return;
  send_demo(target->page, GTK_WIDGET(button), *target->demo);
}

void connect_demo_button(VexlTestPrintsPage* self, GtkWidget* button, GCallback handler,
                         const std::shared_ptr<const vexl::demos::Demo>& demo) {
  GClosure* closure =
      g_cclosure_new(handler, new DemoTarget{self, demo},
                     [](gpointer data, GClosure*) { delete static_cast<DemoTarget*>(data); });
  // Ends the handler with the page and holds the page while it runs.
  g_object_watch_closure(G_OBJECT(self), closure);
  g_signal_connect_closure(button, "clicked", closure, FALSE);
}

// --- The demo list, loaded once per page

GtkWidget* demo_row(VexlTestPrintsPage* self, vexl::demos::Demo listed) {
  const auto demo = std::make_shared<const vexl::demos::Demo>(std::move(listed));
  GtkWidget* row = text_row(tp::demo_title(*demo), tp::demo_subtitle(*demo));
  if (const auto tooltip = tp::demo_tooltip(*demo))
    gtk_widget_set_tooltip_text(row, tooltip->c_str());
  add_icon(row, "document-print-symbolic");
  GtkWidget* preview = gtk_button_new_with_label(_("Preview"));
  gtk_widget_set_valign(preview, GTK_ALIGN_CENTER);
  gtk_widget_set_tooltip_text(preview, _("See the label before it is printed"));
  connect_demo_button(self, preview, G_CALLBACK(on_preview_clicked), demo);
  adw_action_row_add_suffix(ADW_ACTION_ROW(row), preview);
  GtkWidget* send = gtk_button_new_with_label(_(kSendLabel));
  gtk_widget_set_valign(send, GTK_ALIGN_CENTER);
  gtk_widget_add_css_class(send, "suggested-action");
  connect_demo_button(self, send, G_CALLBACK(on_send_clicked), demo);
  adw_action_row_add_suffix(ADW_ACTION_ROW(row), send);
  // Activating anywhere on the row sends the label.
  adw_action_row_set_activatable_widget(ADW_ACTION_ROW(row), send);
  return row;
}

void add_demo_row(VexlTestPrintsPage* self, GtkWidget* row) {
  self->state->reveal.append(self->demos_group, row);
  self->state->demo_rows.push_back(vexl::share_ref(row));
}

// Lists the next demos; the line saying how many are left out follows the
// last of them. False once every demo is listed.
bool list_some_demos(VexlTestPrintsPage* self) {
  PageState& state = *self->state;
  const std::size_t listed = state.demo_rows.size();
  const std::size_t end = std::min(listed + vexl::page::kRowsPerTurn, state.unlisted_demos.size());
  for (std::size_t i = listed; i < end; ++i)
    add_demo_row(self, demo_row(self, std::move(state.unlisted_demos[i])));
  if (end < state.unlisted_demos.size())
    return true;
  state.unlisted_demos.clear();
  if (state.demos_left_out != 0)
    add_demo_row(self, vexl::page::left_out_label(tp::demos_left_out_text(state.demos_left_out)));
  return false;
}

void show_demos(VexlTestPrintsPage* self, vexl::Result<vexl::demos::DemoList> demos) {
  if (!demos) {
    vexl::log::warn(kTestPrints, "demos::fetch_all: {}", demos.error());
    add_demo_row(self, text_row(_("Demos unavailable"),
                                _("Agent isn't reachable at http://127.0.0.1:9100/__demos. Open "
                                  "Settings \u2192 Status \u2192 Restart agent.")));
    return;
  }
  PageState& state = *self->state;
  state.unlisted_demos = std::move(demos->demos);
  state.demos_left_out = demos->left_out;
  // A hundred rows at once held the window. Removed in dispose, so the page
  // outlives it.
  vexl::page::run_in_turns([self] { return list_some_demos(self); }, &state.demo_source);
}

// A failed list is not asked for again: the flag is set before the request.
void load_demos(VexlTestPrintsPage* self) {
  if (self->state->demos_loaded)
    return;
  self->state->demos_loaded = true;
  vexl::run_in_thread<vexl::Result<vexl::demos::DemoList>>(
      self->state->operations.get(), [] { return vexl::demos::fetch_all(); },
      [self](vexl::Result<vexl::demos::DemoList> demos) { show_demos(self, std::move(demos)); });
}

// --- The printer picker

void on_printer_toggled(GtkCheckButton* check, VexlTestPrintsPage* self) {
  if (!gtk_check_button_get_active(check))
    return;
  const auto& rows = self->state->printer_rows;
  const auto entry =
      std::find_if(rows.begin(), rows.end(), [check](const auto& e) { return e.check == check; });
  if (entry == rows.end())
    return; // a row an earlier refresh built
  self->state->selected = static_cast<std::size_t>(entry - rows.begin());
  update_dpi_subtitle(self);
}

// `group` is the first printer's check button, or null for the first printer.
PrinterRow printer_row(VexlTestPrintsPage* self, VexlPrinterItem* item, GtkCheckButton* group) {
  const PrinterInfo display = vexl::dims::shown(vexl_printer_item_get_info(item));
  GtkWidget* row = text_row(display.name, vexl::dims::summary_line(display));
  add_icon(row, "printer-symbolic");

  GtkWidget* spinner = gtk_spinner_new();
  gtk_widget_set_valign(spinner, GTK_ALIGN_CENTER);
  gtk_spinner_start(GTK_SPINNER(spinner));
  adw_action_row_add_suffix(ADW_ACTION_ROW(row), spinner);

  // Read as the radio button it is drawn as; GTK 4.8 reads a grouped check
  // button as a check box.
  GtkWidget* check = GTK_WIDGET(
      g_object_new(GTK_TYPE_CHECK_BUTTON, "accessible-role", GTK_ACCESSIBLE_ROLE_RADIO, nullptr));
  gtk_widget_set_valign(check, GTK_ALIGN_CENTER);
  gtk_check_button_set_group(GTK_CHECK_BUTTON(check), group);
  vexl::page::set_accessible_label(check, display.name.c_str());
  g_signal_connect_object(check, "toggled", G_CALLBACK(on_printer_toggled), self,
                          G_CONNECT_DEFAULT);
  adw_action_row_add_suffix(ADW_ACTION_ROW(row), check);
  adw_action_row_set_activatable_widget(ADW_ACTION_ROW(row), check);

  self->state->reveal.append(self->printers_group, row);
  return {vexl::share_ref(item), vexl::share_ref(row), GTK_CHECK_BUTTON(check),
          GTK_SPINNER(spinner)};
}

void remove_printer_rows(VexlTestPrintsPage* self) {
  PageState& state = *self->state;
  g_clear_handle_id(&state.printer_source, g_source_remove);
  state.unbuilt_printers.clear();
  state.pick.reset();
  // Its index would name another printer of the next list.
  state.selected.reset();
  for (const auto& entry : state.printer_rows)
    adw_preferences_group_remove(self->printers_group, entry.row.get());
  state.printer_rows.clear();
  if (state.empty_row)
    adw_preferences_group_remove(self->printers_group, state.empty_row.get());
  state.empty_row = {};
  if (state.printers_left_out)
    adw_preferences_group_remove(self->printers_group, state.printers_left_out.get());
  state.printers_left_out = {};
}

void show_no_printers(VexlTestPrintsPage* self) {
  GtkWidget* row =
      text_row(_("No printers connected"),
               _("Plug a Zebra USB printer in, or register a network printer via the CLI."));
  add_icon(row, "printer-symbolic");
  adw_preferences_group_add(self->printers_group, row);
  PageState& state = *self->state;
  state.empty_row = vexl::share_ref(row);
  state.selected.reset();
  update_dpi_subtitle(self);
}

// A row without its record yet keeps spinning.
void show_record(const PrinterRow& entry) {
  const vexl::dims::PrinterDims* dims = vexl_printer_item_get_dims(entry.item.get());
  if (dims == nullptr)
    return;
  const std::string subtitle = vexl::dims::summary_line(
      vexl::dims::shown(vexl_printer_item_get_info(entry.item.get())), vexl::dims::shown(*dims));
  adw_action_row_set_subtitle(ADW_ACTION_ROW(entry.row.get()),
                              vexl::text::breakable(subtitle).c_str());
  gtk_spinner_stop(entry.spinner);
  gtk_widget_set_visible(GTK_WIDGET(entry.spinner), FALSE);
}

void on_record_changed(VexlPrinterList*, VexlPrinterItem* item, VexlTestPrintsPage* self) {
  const PageState& state = *self->state;
  for (std::size_t i = 0; i < state.printer_rows.size(); ++i) {
    if (state.printer_rows[i].item.get() != item)
      continue;
    show_record(state.printer_rows[i]);
    if (state.selected == i)
      update_dpi_subtitle(self);
  }
}

// Builds the next printer rows; the line saying how many printers are left
// out follows the last of them. False once every row is built.
bool build_some_printer_rows(VexlTestPrintsPage* self) {
  PageState& state = *self->state;
  auto& rows = state.printer_rows;
  const std::size_t end =
      std::min(rows.size() + vexl::page::kRowsPerTurn, state.unbuilt_printers.size());
  while (rows.size() < end) {
    VexlPrinterItem* item = state.unbuilt_printers[rows.size()].get();
    rows.push_back(printer_row(self, item, rows.empty() ? nullptr : rows.front().check));
    show_record(rows.back());
    // The check button's handler records the selection.
    if (state.pick == rows.size() - 1)
      gtk_check_button_set_active(rows.back().check, TRUE);
  }
  if (rows.size() < state.unbuilt_printers.size())
    return true;
  state.unbuilt_printers.clear();
  if (state.printers_left_out_count != 0)
    state.printers_left_out =
        vexl::page::append_left_out(self->printers_group, state.reveal,
                                    vexl_printer_list_left_out_text(state.printers_left_out_count));
  return false;
}

// A failed list shows as no printers at all.
void on_printers_refreshed(VexlPrinterList* list, VexlTestPrintsPage* self) {
  PageState& state = *self->state;
  std::optional<std::string> previous_uid;
  if (const PrinterInfo* printer = selected_printer(state))
    previous_uid = printer->uid;

  remove_printer_rows(self);
  const vexl::Error* failure = vexl_printer_list_get_failure(list);
  if (failure != nullptr)
    vexl::log::warn(kTestPrints, "test_prints list_printers: {}", *failure);
  const guint count = failure != nullptr ? 0 : g_list_model_get_n_items(G_LIST_MODEL(list));
  if (count == 0) {
    show_no_printers(self);
    return;
  }

  std::vector<PrinterInfo> printers;
  for (guint i = 0; i < count; ++i) {
    auto item = vexl::adopt_ref(
        static_cast<VexlPrinterItem*>(g_list_model_get_item(G_LIST_MODEL(list), i)));
    printers.push_back(vexl_printer_item_get_info(item.get()));
    state.unbuilt_printers.push_back(std::move(item));
  }
  state.pick = tp::selection_after_refresh(printers, previous_uid);
  state.printers_left_out_count = vexl_printer_list_get_left_out(list);
  // All at once, a hundred rows would hold the window. Removed in dispose and by
  // the next list, so the page outlives it.
  vexl::page::run_in_turns([self] { return build_some_printer_rows(self); },
                           &state.printer_source);
}

void use_printer_list(VexlTestPrintsPage* self, VexlPrinterList* list) {
  vexl_printer_list_follow(self->state->printers, list, self, G_CALLBACK(on_printers_refreshed),
                           G_CALLBACK(on_record_changed));
}

// A page outside the window lists the printers on its own.
VexlPrinterList* printer_list(VexlTestPrintsPage* self) {
  if (!self->state->printers)
    use_printer_list(self, vexl::adopt_ref(vexl_printer_list_new(vexl::page::agent(self))).get());
  return self->state->printers.get();
}

void on_dpi_changed(VexlTestPrintsPage* self, GParamSpec*, gpointer) {
  update_dpi_subtitle(self);
}

// The clipboard's ZPL opens in the preview, where the user picks the printer.
void on_paste_zpl(VexlTestPrintsPage* self, GtkButton*) {
  auto page = std::make_shared<vexl::WeakRef<VexlTestPrintsPage>>(self);
  vexl::open_zpl::paste(GTK_WIDGET(self),
                        {.agent = vexl::page::agent(self),
                         .printers = vexl::share_ref(printer_list(self)),
                         .cancellable = vexl::share_ref(self->state->operations.get()),
                         .toast = [page](const std::string& text) {
                           if (const auto alive = page->lock())
                             show_toast(alive.get(), text);
                         }});
}

} // namespace

static void connect_controls(VexlPage* page) {
  auto* self = VEXL_TEST_PRINTS_PAGE(page);
  self->state->selected.reset();
  g_signal_connect_object(self->dpi_row, "notify::selected", G_CALLBACK(on_dpi_changed), self,
                          G_CONNECT_SWAPPED);
  g_signal_connect_object(self->paste_zpl_button, "clicked", G_CALLBACK(on_paste_zpl), self,
                          G_CONNECT_SWAPPED);
}

// The demo list is fetched by the first refresh rather than at wiring, so
// that the window is on screen before the page waits for the agent. The
// first refresh lists the printers only when the Printers page has not.
static void refresh(VexlPage* page) {
  auto* self = VEXL_TEST_PRINTS_PAGE(page);
  load_demos(self);
  VexlPrinterList* list = printer_list(self);
  if (std::exchange(self->state->refreshed, true))
    vexl_printer_list_refresh(list);
  else
    vexl_printer_list_load(list);
}

void vexl_test_prints_page_set_printer_list(VexlTestPrintsPage* self, VexlPrinterList* list) {
  use_printer_list(self, list);
}

static void vexl_test_prints_page_page_init(VexlPageInterface* iface) {
  iface->connect_controls = connect_controls;
  iface->refresh = refresh;
}
