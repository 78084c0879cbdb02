// SPDX-License-Identifier: GPL-3.0-or-later
#include "printers/page.hpp"

#include "base/cancellable.hpp"
#include "base/display_text.hpp"
#include "base/gobj.hpp"
#include "base/logging.hpp"
#include "dims/dims.hpp"
#include "page/left_out.hpp"
#include "page/accessible.hpp"
#include "page/long_text.hpp"
#include "page/page.hpp"
#include "page/reveal.hpp"
#include "page/turns.hpp"
#include "page/waiting.hpp"
#include "printers/dialog_parts.hpp"
#include "printers/dialogs.hpp"
#include "printers/logic.hpp"

#include <glib/gi18n.h>

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// One printer row: the item it was built for and the widgets its record
// updates. The container holds the others.
struct RowEntry {
  vexl::Ref<VexlPrinterItem> item;
  vexl::Ref<GtkWidget> container;
  GtkLabel* subtitle;
  GtkWidget* icon_column;
  GtkSpinner* spinner;
  GtkWidget* calibrate;
};

struct PageState {
  // Shared with the Test Prints page inside the window.
  vexl::Ref<VexlPrinterList> printers;
  std::vector<RowEntry> rows; // in list order
  // The printers of the last listing whose rows are still to be built, and
  // the idle source that builds them a few at a time.
  std::vector<vexl::Ref<VexlPrinterItem>> unbuilt;
  std::size_t left_out_count = 0;
  guint build_source = 0;
  vexl::Ref<GtkWidget> left_out; // the line below a list cut short, while shown
  // The rows built show a few per frame while the page is on screen.
  vexl::page::PacedReveal reveal;
  // The printers whose calibration waits for the agent; their buttons wait
  // too, in whichever row shows them now.
  std::set<std::string> calibrating;
  // The button of a row that had the focus when a refresh took the rows
  // away (a dialog it opened has just saved): the rebuilt row's same button
  // takes the focus back, so a keyboard user stays where they were.
  struct KeptFocus {
    std::string uid;
    int button = 0; // its place in the row's button bar
  };
  std::optional<KeptFocus> kept_focus;
  bool refreshed = false; // whether the page has been refreshed before
  // Where USB detection looks; only tests point it elsewhere.
  vexl::printers::UsbProbe usb_probe;
  // Calibrations and the permission refresh, cancelled with the page: an
  // answer that comes later finds nobody to tell.
  vexl::Cancellable operations;
};

} // namespace

struct _VexlPrintersPage {
  AdwBin parent_instance;

  // Template widgets
  AdwPreferencesGroup* printers_group;
  AdwPreferencesGroup* empty_group;
  GtkWidget* fix_permissions_button;
  GtkWidget* detect_button;
  GtkWidget* add_network_button;
  GtkWidget* pair_bluetooth_button;
  GtkWidget* refresh_status_button;

  // Owned
  PageState* state;
};

static void vexl_printers_page_page_init(VexlPageInterface* iface);

G_DEFINE_FINAL_TYPE_WITH_CODE(VexlPrintersPage, vexl_printers_page, ADW_TYPE_BIN,
                              G_IMPLEMENT_INTERFACE(VEXL_TYPE_PAGE, vexl_printers_page_page_init))

static void vexl_printers_page_dispose(GObject* object) {
  auto* state = VEXL_PRINTERS_PAGE(object)->state;
  state->operations.cancel();
  state->reveal.stop();
  g_clear_handle_id(&state->build_source, g_source_remove);
  state->unbuilt.clear();
  state->rows.clear();
  if (state->printers)
    g_signal_handlers_disconnect_by_data(state->printers.get(), object);
  state->printers = {};
  G_OBJECT_CLASS(vexl_printers_page_parent_class)->dispose(object);
}

static void vexl_printers_page_finalize(GObject* object) {
  delete VEXL_PRINTERS_PAGE(object)->state;
  G_OBJECT_CLASS(vexl_printers_page_parent_class)->finalize(object);
}

static void vexl_printers_page_class_init(VexlPrintersPageClass* klass) {
  auto* widget_class = GTK_WIDGET_CLASS(klass);
  G_OBJECT_CLASS(klass)->dispose = vexl_printers_page_dispose;
  G_OBJECT_CLASS(klass)->finalize = vexl_printers_page_finalize;

  gtk_widget_class_set_template_from_resource(widget_class,
                                              "/com/brevalt/BrowserAgent/ui/printers_page.ui");
  gtk_widget_class_bind_template_child(widget_class, VexlPrintersPage, printers_group);
  gtk_widget_class_bind_template_child(widget_class, VexlPrintersPage, empty_group);
  gtk_widget_class_bind_template_child(widget_class, VexlPrintersPage, fix_permissions_button);
  gtk_widget_class_bind_template_child(widget_class, VexlPrintersPage, detect_button);
  gtk_widget_class_bind_template_child(widget_class, VexlPrintersPage, add_network_button);
  gtk_widget_class_bind_template_child(widget_class, VexlPrintersPage, pair_bluetooth_button);
  gtk_widget_class_bind_template_child(widget_class, VexlPrintersPage, refresh_status_button);
}

static void vexl_printers_page_init(VexlPrintersPage* self) {
  gtk_widget_init_template(GTK_WIDGET(self));
  vexl::page::wrap_group_descriptions(GTK_WIDGET(self));
  self->state = new PageState();
  self->state->reveal.attach(GTK_WIDGET(self));
}

void vexl_printers_page_set_usb_probe(VexlPrintersPage* self, vexl::printers::UsbProbe probe) {
  self->state->usb_probe = std::move(probe);
}

namespace {

namespace printers = vexl::printers;
using vexl::log::target::kPrinters;

constexpr guint kRefreshAfterCalibrateMs = 8000;
constexpr int kStatusIconSize = 14;

bool inside_window(VexlPrintersPage* self) {
  return printers::main_window_of(self) != nullptr;
}

void toast(VexlPrintersPage* self, const std::string& text) {
  vexl::page::toast(self, text);
}

// The timer holds the page weakly: the window may close before it fires.
void refresh_through_window_later(VexlPrintersPage* self) {
  using Weak = vexl::WeakRef<VexlPrintersPage>;
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, kRefreshAfterCalibrateMs,
      [](gpointer data) -> gboolean {
        if (auto page = static_cast<Weak*>(data)->lock())
          printers::refresh_through_window(page.get());
        return G_SOURCE_REMOVE;
      },
      new Weak(self), [](gpointer data) { delete static_cast<Weak*>(data); });
}

void show_list(VexlPrintersPage* self, bool has_rows) {
  gtk_widget_set_visible(GTK_WIDGET(self->empty_group), !has_rows);
  gtk_widget_set_visible(GTK_WIDGET(self->printers_group), has_rows);
}

// --- Calibration ---------------------------------------------------------

// What a row's Calibrate button needs, copied when the row is built.
struct CalibrateTarget {
  VexlPrintersPage* page;
  vexl::dbus::AgentHandle agent;
  std::string uid;
  std::string name;
};

constexpr const char* kCalibrateLabel = N_("Calibrate");

RowEntry* find_row(VexlPrintersPage* self, const std::string& uid) {
  auto& rows = self->state->rows;
  const auto found = std::ranges::find_if(rows, [&uid](const RowEntry& row) {
    return vexl_printer_item_get_info(row.item.get()).uid == uid;
  });
  return found != rows.end() ? &*found : nullptr;
}

void calibration_ended(VexlPrintersPage* self, const printers::PrinterRef& printer,
                       const vexl::Status& done) {
  self->state->calibrating.erase(printer.uid);
  if (RowEntry* row = find_row(self, printer.uid))
    vexl::page::stop_waiting(row->calibrate);
  if (done) {
    if (!inside_window(self))
      return;
    toast(self, printers::calibrate_started_toast(printer.name));
    refresh_through_window_later(self);
    return;
  }
  vexl::log::warn(kPrinters, "calibrate({}): {}", printer.uid, vexl::log::one_line(done.error()));
  toast(self, printers::calibrate_failed_toast(done.error()));
}

void on_calibrate_clicked(GtkButton* button, CalibrateTarget* target) {
  VexlPrintersPage* self = target->page;
  // One calibration per printer at a time, whatever row asks.
  if (!self->state->calibrating.insert(target->uid).second)
    return;
  vexl::page::start_waiting(GTK_WIDGET(button));
  target->agent->calibrate(target->uid, self->state->operations.get(),
                           [self, printer = printers::PrinterRef{target->uid, target->name}](
                               vexl::Status done) { calibration_ended(self, printer, done); });
}

void connect_calibrate(VexlPrintersPage* self, GtkWidget* button, CalibrateTarget target) {
  GClosure* closure =
      g_cclosure_new(G_CALLBACK(on_calibrate_clicked), new CalibrateTarget(std::move(target)),
                     [](gpointer data, GClosure*) { delete static_cast<CalibrateTarget*>(data); });
  // Ends the handler with the page and holds the page while it runs.
  g_object_watch_closure(G_OBJECT(self), closure);
  g_signal_connect_closure(button, "clicked", closure, FALSE);
}

// --- Rows ----------------------------------------------------------------

GtkWidget* image(const char* icon, int pixel_size) {
  GtkWidget* widget = gtk_image_new_from_icon_name(icon);
  gtk_image_set_pixel_size(GTK_IMAGE(widget), pixel_size);
  gtk_widget_set_valign(widget, GTK_ALIGN_START);
  return widget;
}

GtkWidget* icon_column() {
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_valign(column, GTK_ALIGN_START);
  GtkWidget* printer = image("printer-symbolic", 24);
  gtk_widget_set_margin_top(printer, 2);
  gtk_box_append(GTK_BOX(column), printer);
  return column;
}

GtkWidget* transport_icon(printers::Kind kind) {
  const printers::KindView view = printers::kind_view(kind);
  GtkWidget* icon = image(view.icon, 18);
  gtk_widget_set_margin_top(icon, 4);
  gtk_widget_add_css_class(icon, "dim-label");
  gtk_widget_set_tooltip_text(icon, view.label);
  vexl::page::set_accessible_label(icon, view.label);
  return icon;
}

// Plain text: names and details come from the agent and are never markup.
GtkWidget* text_label(const std::string& text, std::initializer_list<const char*> classes) {
  GtkWidget* label = gtk_label_new(nullptr);
  gtk_label_set_text(GTK_LABEL(label), text.c_str());
  gtk_widget_set_halign(label, GTK_ALIGN_START);
  for (const char* css_class : classes)
    gtk_widget_add_css_class(label, css_class);
  return label;
}

GtkWidget* subtitle_label(const vexl::dbus::PrinterInfo& printer) {
  GtkWidget* label =
      text_label(vexl::text::breakable(vexl::dims::summary_line(vexl::dims::shown(printer))),
                 {"dim-label", "caption"});
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  vexl::page::wrap_within_lines(GTK_LABEL(label));
  gtk_label_set_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
  return label;
}

GtkWidget* text_column(const vexl::dbus::PrinterInfo& printer, GtkWidget* subtitle) {
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  gtk_widget_set_hexpand(column, TRUE);
  gtk_widget_set_valign(column, GTK_ALIGN_CENTER);
  GtkWidget* name = text_label(vexl::dims::shown(printer).name, {"heading"});
  // A long name must not widen the window: its end gives way to "…".
  gtk_label_set_ellipsize(GTK_LABEL(name), PANGO_ELLIPSIZE_END);
  gtk_box_append(GTK_BOX(column), name);
  gtk_box_append(GTK_BOX(column), subtitle);
  // The row shows its texts shortened; the tooltip holds more of them.
  gtk_widget_set_tooltip_text(column, vexl::dims::row_tooltip(printer, nullptr).c_str());
  return column;
}

GtkWidget* bar_button(GtkWidget* button) {
  gtk_widget_set_valign(button, GTK_ALIGN_CENTER);
  return button;
}

// --- Row dialogs ---------------------------------------------------------

// A row button's action on the printer it was built for.
using RowAction = void (*)(GtkWidget* page, GtkWidget* button, const printers::PrinterRef& printer);

struct RowActionTarget {
  VexlPrintersPage* page;
  RowAction action;
  printers::PrinterRef printer;
};

void on_row_action_clicked(GtkButton* button, RowActionTarget* target) {
  // The action may refresh the page, which replaces this row and its handler.
  const RowActionTarget copy = *target;
  copy.action(GTK_WIDGET(copy.page), GTK_WIDGET(button), copy.printer);
}

GtkWidget* row_action_button(VexlPrintersPage* self, GtkWidget* button, RowAction action,
                             const vexl::dbus::PrinterInfo& printer) {
  GClosure* closure =
      g_cclosure_new(G_CALLBACK(on_row_action_clicked),
                     new RowActionTarget{self, action, {printer.uid, printer.name}},
                     [](gpointer data, GClosure*) { delete static_cast<RowActionTarget*>(data); });
  // Ends the handler with the page and holds the page while it runs.
  g_object_watch_closure(G_OBJECT(self), closure);
  g_signal_connect_closure(button, "clicked", closure, FALSE);
  return bar_button(button);
}

void diagnostics(GtkWidget* page, GtkWidget* button, const printers::PrinterRef& printer) {
  printers::show_diagnostics(page, button, printer);
}
void quality(GtkWidget* page, GtkWidget*, const printers::PrinterRef& printer) {
  printers::open_quality_dialog(page, printer);
}
void offset(GtkWidget* page, GtkWidget*, const printers::PrinterRef& printer) {
  // The alignment label is drawn for the printer's media as its record gave them.
  const RowEntry* row = find_row(VEXL_PRINTERS_PAGE(page), printer.uid);
  printers::open_offset_dialog(
      page, printer,
      printers::alignment_media(row ? vexl_printer_item_get_dims(row->item.get()) : nullptr));
}
void removal(GtkWidget* page, GtkWidget*, const printers::PrinterRef& printer) {
  printers::confirm_removal(page, printer);
}

GtkWidget* remove_button(VexlPrintersPage* self, const vexl::dbus::PrinterInfo& printer) {
  const printers::Kind kind = printers::kind_of(printer.uid);
  const printers::RemoveButtonView view = printers::remove_button_view(kind);
  GtkWidget* button = gtk_button_new_from_icon_name("window-close-symbolic");
  gtk_widget_add_css_class(button, "flat");
  if (view.destructive)
    gtk_widget_add_css_class(button, "destructive-action");
  gtk_widget_set_tooltip_text(button, view.tooltip);
  vexl::page::set_accessible_label(button, view.tooltip);
  gtk_widget_set_sensitive(button, view.enabled);
  // Only a network printer's removal can be confirmed; the others' button
  // does nothing even when clicked by signal.
  if (!view.enabled)
    return bar_button(button);
  return row_action_button(self, button, removal, printer);
}

// The row's buttons; `calibrate` is set to its Calibrate button.
GtkWidget* button_bar(VexlPrintersPage* self, const vexl::dbus::PrinterInfo& printer,
                      GtkWidget*& calibrate) {
  GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_widget_set_halign(bar, GTK_ALIGN_END);
  gtk_widget_set_margin_top(bar, 4);
  gtk_box_append(GTK_BOX(bar), row_action_button(self, gtk_button_new_with_label(_("Diagnostics")),
                                                 diagnostics, printer));
  gtk_box_append(GTK_BOX(bar), row_action_button(self, gtk_button_new_with_label(_("Quality…")),
                                                 quality, printer));
  gtk_box_append(GTK_BOX(bar),
                 row_action_button(self, gtk_button_new_with_label(_("Offset…")), offset, printer));
  calibrate = bar_button(gtk_button_new_with_label(_(kCalibrateLabel)));
  connect_calibrate(self, calibrate, {self, vexl::page::agent(self), printer.uid, printer.name});
  if (self->state->calibrating.contains(printer.uid))
    vexl::page::start_waiting(calibrate);
  gtk_box_append(GTK_BOX(bar), calibrate);
  gtk_box_append(GTK_BOX(bar), remove_button(self, printer));
  return bar;
}

RowEntry build_row(VexlPrintersPage* self, VexlPrinterItem* item) {
  const vexl::dbus::PrinterInfo& printer = vexl_printer_item_get_info(item);
  const printers::Kind kind = printers::kind_of(printer.uid);
  GtkWidget* icons = icon_column();
  GtkWidget* subtitle = subtitle_label(printer);
  GtkWidget* spinner = gtk_spinner_new();
  gtk_widget_set_valign(spinner, GTK_ALIGN_CENTER);
  gtk_spinner_start(GTK_SPINNER(spinner));

  GtkWidget* header = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  gtk_box_append(GTK_BOX(header), icons);
  gtk_box_append(GTK_BOX(header), transport_icon(kind));
  gtk_box_append(GTK_BOX(header), text_column(printer, subtitle));
  gtk_box_append(GTK_BOX(header), spinner);

  GtkWidget* container = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  gtk_widget_set_margin_top(container, 12);
  gtk_widget_set_margin_bottom(container, 12);
  gtk_widget_set_margin_start(container, 12);
  gtk_widget_set_margin_end(container, 12);
  gtk_box_append(GTK_BOX(container), header);
  GtkWidget* calibrate = nullptr;
  gtk_box_append(GTK_BOX(container), button_bar(self, printer, calibrate));
  return {vexl::share_ref(item), vexl::share_ref(container),
          GTK_LABEL(subtitle),   icons,
          GTK_SPINNER(spinner),  calibrate};
}

// The row's button that has the window's focus, if any.
std::optional<PageState::KeptFocus> focused_button(VexlPrintersPage* self, const RowEntry& row) {
  GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(self));
  GtkWidget* focus = root != nullptr ? gtk_root_get_focus(root) : nullptr;
  GtkWidget* bar = gtk_widget_get_last_child(row.container.get());
  if (focus == nullptr || bar == nullptr || !gtk_widget_is_ancestor(focus, bar))
    return std::nullopt;
  int place = 0;
  for (GtkWidget* child = gtk_widget_get_first_child(bar); child != nullptr;
       child = gtk_widget_get_next_sibling(child), ++place)
    if (child == focus || gtk_widget_is_ancestor(focus, child))
      return PageState::KeptFocus{vexl_printer_item_get_info(row.item.get()).uid, place};
  return std::nullopt;
}

void give_focus_back(VexlPrintersPage* self, const RowEntry& row) {
  auto& kept = self->state->kept_focus;
  if (!kept || kept->uid != vexl_printer_item_get_info(row.item.get()).uid)
    return;
  GtkWidget* button = gtk_widget_get_first_child(gtk_widget_get_last_child(row.container.get()));
  for (int i = 0; i < kept->button && button != nullptr; ++i)
    button = gtk_widget_get_next_sibling(button);
  // A hidden button cannot take the focus.
  self->state->reveal.show_through(row.container.get());
  if (button != nullptr)
    gtk_widget_grab_focus(button);
  kept.reset();
}

void remove_rows(VexlPrintersPage* self) {
  g_clear_handle_id(&self->state->build_source, g_source_remove);
  for (const RowEntry& row : self->state->rows)
    if (auto focused = focused_button(self, row))
      self->state->kept_focus = std::move(focused);
  self->state->unbuilt.clear();
  for (const RowEntry& row : self->state->rows)
    adw_preferences_group_remove(self->printers_group, row.container.get());
  self->state->rows.clear();
  if (self->state->left_out)
    adw_preferences_group_remove(self->printers_group, self->state->left_out.get());
  self->state->left_out = {};
}

// --- Records -------------------------------------------------------------

// Takes away the status icon of an earlier record; the printer icon stays.
void clear_status_icons(GtkWidget* column) {
  for (GtkWidget* last = gtk_widget_get_last_child(column); last != nullptr;
       last = gtk_widget_get_last_child(column)) {
    if (GTK_IS_IMAGE(last) &&
        g_strcmp0(gtk_image_get_icon_name(GTK_IMAGE(last)), "printer-symbolic") == 0)
      return;
    gtk_box_remove(GTK_BOX(column), last);
  }
}

void show_status_icon(GtkWidget* column, const vexl::dims::PrinterDims& dims) {
  clear_status_icons(column);
  const auto view = vexl::dims::status_icon_view(vexl::dims::status_verdict(dims));
  if (!view)
    return;
  GtkWidget* icon = gtk_image_new_from_icon_name(view->icon);
  gtk_image_set_pixel_size(GTK_IMAGE(icon), kStatusIconSize);
  gtk_widget_add_css_class(icon, view->style_class);
  vexl::page::set_status_icon(GTK_IMAGE(icon), view->icon);
  gtk_box_append(GTK_BOX(column), icon);
}

// A row without its record yet keeps spinning.
void show_record(const RowEntry& row) {
  const vexl::dims::PrinterDims* dims = vexl_printer_item_get_dims(row.item.get());
  if (dims == nullptr)
    return;
  const std::string summary = vexl::dims::summary_line(
      vexl::dims::shown(vexl_printer_item_get_info(row.item.get())), vexl::dims::shown(*dims));
  gtk_label_set_text(row.subtitle, vexl::text::breakable(summary).c_str());
  gtk_widget_set_tooltip_text(
      gtk_widget_get_parent(GTK_WIDGET(row.subtitle)),
      vexl::dims::row_tooltip(vexl_printer_item_get_info(row.item.get()), dims).c_str());
  gtk_spinner_stop(row.spinner);
  gtk_widget_set_visible(GTK_WIDGET(row.spinner), FALSE);
  show_status_icon(row.icon_column, *dims);
}

void on_record_changed(VexlPrinterList*, VexlPrinterItem* item, VexlPrintersPage* self) {
  for (const RowEntry& row : self->state->rows)
    if (row.item.get() == item)
      show_record(row);
}

// Builds the next rows of the listing; the line saying how many printers are
// left out follows the last of them. False once every row is built.
bool build_some_rows(VexlPrintersPage* self) {
  PageState& state = *self->state;
  const std::size_t end =
      std::min(state.rows.size() + vexl::page::kRowsPerTurn, state.unbuilt.size());
  for (std::size_t i = state.rows.size(); i < end; ++i) {
    RowEntry row = build_row(self, state.unbuilt[i].get());
    state.reveal.append(self->printers_group, row.container.get());
    show_record(row);
    give_focus_back(self, row);
    state.rows.push_back(std::move(row));
  }
  if (state.rows.size() < state.unbuilt.size())
    return true;
  state.unbuilt.clear();
  state.kept_focus.reset(); // its printer is gone
  if (state.left_out_count != 0)
    state.left_out = vexl::page::append_left_out(
        self->printers_group, state.reveal, vexl_printer_list_left_out_text(state.left_out_count));
  return false;
}

void on_printers_refreshed(VexlPrinterList* list, VexlPrintersPage* self) {
  if (const vexl::Error* failure = vexl_printer_list_get_failure(list)) {
    // The old rows stay, hidden, until a refresh succeeds.
    vexl::log::warn(kPrinters, "list_printers: {}", *failure);
    show_list(self, false);
    return;
  }
  remove_rows(self);
  const guint count = g_list_model_get_n_items(G_LIST_MODEL(list));
  show_list(self, count != 0);
  PageState& state = *self->state;
  for (guint i = 0; i < count; ++i)
    state.unbuilt.push_back(vexl::adopt_ref(
        static_cast<VexlPrinterItem*>(g_list_model_get_item(G_LIST_MODEL(list), i))));
  state.left_out_count = vexl_printer_list_get_left_out(list);
  // All at once, a hundred rows would hold the window far longer than a frame.
  // Removed in dispose and by the next listing, so the page outlives it.
  vexl::page::run_in_turns([self] { return build_some_rows(self); }, &state.build_source);
}

// The Refresh button waits while the printers are being listed, whichever
// page asked for it.
void on_listing_changed(VexlPrinterList* list, GParamSpec*, VexlPrintersPage* self) {
  gtk_widget_set_sensitive(self->refresh_status_button, !vexl_printer_list_is_listing(list));
}

void use_printer_list(VexlPrintersPage* self, VexlPrinterList* list) {
  vexl_printer_list_follow(self->state->printers, list, self, G_CALLBACK(on_printers_refreshed),
                           G_CALLBACK(on_record_changed));
  g_signal_connect_object(list, "notify::listing", G_CALLBACK(on_listing_changed), self,
                          G_CONNECT_DEFAULT);
  on_listing_changed(list, nullptr, self);
}

// A page outside the window lists the printers on its own.
VexlPrinterList* printer_list(VexlPrintersPage* self) {
  if (!self->state->printers)
    use_printer_list(self, vexl::adopt_ref(vexl_printer_list_new(vexl::page::agent(self))).get());
  return self->state->printers.get();
}

void on_refresh_clicked(GtkButton*, VexlPrintersPage* self) {
  vexl_page_refresh(VEXL_PAGE(self));
}

void on_detect_clicked(GtkButton*, VexlPrintersPage* self) {
  printers::show_usb_detection(GTK_WIDGET(self), self->detect_button, self->fix_permissions_button,
                               self->state->usb_probe);
}

void on_fix_permissions_clicked(GtkButton*, VexlPrintersPage* self) {
  printers::refresh_usb_permissions(GTK_WIDGET(self), self->fix_permissions_button,
                                    self->state->operations.get());
}

void on_add_network_clicked(GtkButton*, VexlPrintersPage* self) {
  printers::open_add_network_dialog(GTK_WIDGET(self), self->add_network_button);
}

void on_pair_bluetooth_clicked(GtkButton*, VexlPrintersPage* self) {
  printers::open_bluetooth_settings(GTK_WIDGET(self), self->pair_bluetooth_button);
}

} // namespace

void vexl_printers_page_set_printer_list(VexlPrintersPage* self, VexlPrinterList* list) {
  use_printer_list(self, list);
}

VexlPrinterList* vexl_printers_page_get_printer_list(VexlPrintersPage* self) {
  return printer_list(self);
}

static void connect_controls(VexlPage* page) {
  auto* self = VEXL_PRINTERS_PAGE(page);
  const std::pair<GtkWidget*, GCallback> handlers[] = {
      {self->refresh_status_button, G_CALLBACK(on_refresh_clicked)},
      {self->detect_button, G_CALLBACK(on_detect_clicked)},
      {self->fix_permissions_button, G_CALLBACK(on_fix_permissions_clicked)},
      {self->add_network_button, G_CALLBACK(on_add_network_clicked)},
      {self->pair_bluetooth_button, G_CALLBACK(on_pair_bluetooth_clicked)},
  };
  for (const auto& [button, handler] : handlers)
    g_signal_connect_object(button, "clicked", handler, self, G_CONNECT_DEFAULT);
}

// The first refresh lists the printers only when the other page sharing the
// list has not: the window fills both pages with one list.
static void refresh(VexlPage* page) {
  auto* self = VEXL_PRINTERS_PAGE(page);
  VexlPrinterList* list = printer_list(self);
  if (std::exchange(self->state->refreshed, true))
    vexl_printer_list_refresh(list);
  else
    vexl_printer_list_load(list);
}

static void vexl_printers_page_page_init(VexlPageInterface* iface) {
  iface->connect_controls = connect_controls;
  iface->refresh = refresh;
}
