// SPDX-License-Identifier: GPL-3.0-or-later
#include "printers/scan_list.hpp"

#include "base/gobj.hpp"
#include "base/i18n.hpp"
#include "compat/compat.hpp"
#include "page/left_out.hpp"
#include "page/turns.hpp"
#include "printers/dialog_parts.hpp"
#include "printers/network.hpp"

#include <glib/gi18n.h>

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <utility>

// One scan result in the list's model.
G_BEGIN_DECLS
#define VEXL_TYPE_SCAN_ITEM (vexl_scan_item_get_type())
G_DECLARE_FINAL_TYPE(VexlScanItem, vexl_scan_item, VEXL, SCAN_ITEM, GObject)
G_END_DECLS

struct _VexlScanItem {
  GObject parent_instance;
  // Constructed in init, destroyed in finalize: GObject runs no C++ constructors.
  vexl::dbus::DiscoveredPrinter printer;
};

G_DEFINE_FINAL_TYPE(VexlScanItem, vexl_scan_item, G_TYPE_OBJECT)

static void vexl_scan_item_finalize(GObject* object) {
  std::destroy_at(&VEXL_SCAN_ITEM(object)->printer);
  G_OBJECT_CLASS(vexl_scan_item_parent_class)->finalize(object);
}

static void vexl_scan_item_class_init(VexlScanItemClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = vexl_scan_item_finalize;
}

static void vexl_scan_item_init(VexlScanItem* self) {
  new (&self->printer) vexl::dbus::DiscoveredPrinter();
}

namespace vexl::printers {
namespace {

// What the list keeps beside its widgets.
struct ScanList {
  Ref<GListStore> store;
  GtkListView* view;
  GtkScrolledWindow* scrolled;
  GtkWidget* left_out;
  ScanPicked picked;
  // The results still to reach the store, the idle source that adds them and
  // what runs after the last.
  std::vector<gpointer> unlisted; // owned references
  std::size_t next = 0;
  guint source = 0;
  std::function<void()> listed;

  ScanList() = default;
  ScanList(const ScanList&) = delete;
  ScanList& operator=(const ScanList&) = delete;
  ~ScanList() { drop_unlisted(); }

  void drop_unlisted() {
    g_clear_handle_id(&source, g_source_remove);
    release_unlisted();
  }

  // Not the source: the last turn ends it by returning.
  void release_unlisted() {
    for (gpointer item : unlisted)
      g_object_unref(item);
    unlisted.clear();
    next = 0;
    listed = {};
  }
};

constexpr std::size_t kResultsPerTurn = 20;
// The list shows up to two and a half rows of about this height, the half
// row saying that it scrolls, and keeps the dialog within a small screen.
constexpr int kRowHeight = 56;
constexpr int kMostHeight = 5 * kRowHeight / 2;

constexpr const char* kListKey = "vexl-scan-list";
constexpr const char* kRowKey = "vexl-scan-row";

ScanList& list_of(GtkWidget* list) {
  return *static_cast<ScanList*>(g_object_get_data(G_OBJECT(list), kListKey));
}

// --- Rows ---------------------------------------------------------------------

// The widgets of one row, filled again at each bind.
struct RowParts {
  GtkLabel* heading;
  GtkLabel* detail;
  GtkLabel* pill;
  const char* pill_class = nullptr; // the one the pill wears now
};

GtkLabel* one_line_label(std::initializer_list<const char*> classes) {
  GtkWidget* label = plain_label("", classes);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  // A name or firmware text from the network, however long, must not widen
  // the dialog: its end gives way to "…", and the row's tooltip holds more.
  // One line also keeps the rows cheap to measure at every frame.
  gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
  gtk_label_set_single_line_mode(GTK_LABEL(label), TRUE);
  return GTK_LABEL(label);
}

void setup_row(GtkSignalListItemFactory*, GtkListItem* list_item, gpointer) {
  gtk_list_item_set_selectable(list_item, FALSE);
  auto parts = std::make_unique<RowParts>();
  GtkWidget* texts = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  gtk_widget_set_hexpand(texts, TRUE);
  parts->heading = one_line_label({"heading"});
  parts->detail = one_line_label({"caption", "dim-label"});
  gtk_box_append(GTK_BOX(texts), GTK_WIDGET(parts->heading));
  gtk_box_append(GTK_BOX(texts), GTK_WIDGET(parts->detail));

  GtkWidget* pill = plain_label("", {"caption-heading", "pill"});
  gtk_widget_set_valign(pill, GTK_ALIGN_CENTER);
  parts->pill = GTK_LABEL(pill);
  GtkWidget* arrow = gtk_image_new_from_icon_name("go-next-symbolic");
  gtk_image_set_pixel_size(GTK_IMAGE(arrow), 16);
  gtk_widget_add_css_class(arrow, "dim-label");

  // A group named after the result: what a screen reader says for the row.
  GtkWidget* row = GTK_WIDGET(g_object_new(GTK_TYPE_BOX, "orientation", GTK_ORIENTATION_HORIZONTAL,
                                           "spacing", 12, "accessible-role",
                                           GTK_ACCESSIBLE_ROLE_GROUP, nullptr));
  gtk_widget_set_margin_top(row, 8);
  gtk_widget_set_margin_bottom(row, 8);
  gtk_widget_set_margin_start(row, 12);
  gtk_widget_set_margin_end(row, 12);
  gtk_box_append(GTK_BOX(row), texts);
  gtk_box_append(GTK_BOX(row), pill);
  gtk_box_append(GTK_BOX(row), arrow);
  g_object_set_data_full(G_OBJECT(row), kRowKey, parts.release(),
                         [](gpointer data) { delete static_cast<RowParts*>(data); });
  gtk_list_item_set_child(list_item, row);
}

void bind_row(GtkSignalListItemFactory*, GtkListItem* list_item, gpointer) {
  GtkWidget* row = gtk_list_item_get_child(list_item);
  RowParts& parts = *static_cast<RowParts*>(g_object_get_data(G_OBJECT(row), kRowKey));
  const auto* item = VEXL_SCAN_ITEM(gtk_list_item_get_item(list_item));
  const ScanResultView view = scan_result_view(item->printer);
  gtk_label_set_text(parts.heading, view.heading.c_str());
  gtk_label_set_text(parts.detail, view.detail.c_str());
  gtk_label_set_text(parts.pill, view.pill.c_str());
  if (parts.pill_class != nullptr)
    gtk_widget_remove_css_class(GTK_WIDGET(parts.pill), parts.pill_class);
  gtk_widget_add_css_class(GTK_WIDGET(parts.pill), view.pill_class);
  parts.pill_class = view.pill_class;
  gtk_widget_set_tooltip_text(row, view.tooltip.empty() ? nullptr : view.tooltip.c_str());
  // TRANSLATORS: what a screen reader says for a scan result: {0} is the
  // printer's name, {1} its address and firmware.
  const std::string label = i18n::tr("{0}, {1}", view.heading, view.detail);
  gtk_accessible_update_property(GTK_ACCESSIBLE(row), GTK_ACCESSIBLE_PROPERTY_LABEL, label.c_str(),
                                 -1);
  compat::list_item_set_accessible_label(list_item, label.c_str());
}

GtkListItemFactory* row_factory() {
  GtkListItemFactory* factory = gtk_signal_list_item_factory_new();
  g_signal_connect(factory, "setup", G_CALLBACK(setup_row), nullptr);
  g_signal_connect(factory, "bind", G_CALLBACK(bind_row), nullptr);
  return factory;
}

void on_activate(GtkListView*, guint position, ScanList* list) {
  const auto item = adopt_ref(
      static_cast<VexlScanItem*>(g_list_model_get_item(G_LIST_MODEL(list->store.get()), position)));
  if (item && list->picked)
    list->picked(item->printer);
}

} // namespace

GtkWidget* scan_list_new(ScanPicked picked) {
  auto list = std::make_unique<ScanList>();
  list->store = adopt_ref(g_list_store_new(VEXL_TYPE_SCAN_ITEM));
  list->picked = std::move(picked);

  GtkSelectionModel* selection =
      GTK_SELECTION_MODEL(gtk_no_selection_new(G_LIST_MODEL(g_object_ref(list->store.get()))));
  GtkWidget* view = gtk_list_view_new(selection, row_factory());
  gtk_list_view_set_single_click_activate(GTK_LIST_VIEW(view), TRUE);
  gtk_list_view_set_show_separators(GTK_LIST_VIEW(view), TRUE);
  gtk_accessible_update_property(GTK_ACCESSIBLE(view), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 _("Printers found"), -1);
  list->view = GTK_LIST_VIEW(view);
  g_signal_connect(view, "activate", G_CALLBACK(on_activate), list.get());

  GtkWidget* scrolled = gtk_scrolled_window_new();
  auto* window = GTK_SCROLLED_WINDOW(scrolled);
  gtk_scrolled_window_set_max_content_height(window, kMostHeight);
  gtk_scrolled_window_set_max_content_width(window, 540);
  gtk_scrolled_window_set_propagate_natural_height(window, TRUE);
  gtk_scrolled_window_set_policy(window, GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_widget_set_hexpand(scrolled, FALSE);
  // Framed like the dialog's other lists, its rows clipped to the corners.
  gtk_widget_add_css_class(scrolled, "card");
  gtk_widget_set_overflow(scrolled, GTK_OVERFLOW_HIDDEN);
  gtk_scrolled_window_set_child(window, view);
  gtk_widget_set_visible(scrolled, FALSE); // until there are results
  list->scrolled = window;

  list->left_out = page::left_out_label("");
  gtk_widget_set_visible(list->left_out, FALSE);

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  gtk_box_append(GTK_BOX(box), scrolled);
  gtk_box_append(GTK_BOX(box), list->left_out);
  g_object_set_data_full(G_OBJECT(box), kListKey, list.release(),
                         [](gpointer data) { delete static_cast<ScanList*>(data); });
  return box;
}

namespace {

// Adds the next results to the store; false once all are there.
bool list_some(ScanList& list) {
  const std::size_t count = std::min(kResultsPerTurn, list.unlisted.size() - list.next);
  GListStore* store = list.store.get();
  g_list_store_splice(store, g_list_model_get_n_items(G_LIST_MODEL(store)), 0,
                      list.unlisted.data() + list.next, static_cast<guint>(count));
  list.next += count;
  if (list.next < list.unlisted.size())
    return true;
  const auto listed = std::move(list.listed);
  list.release_unlisted();
  if (listed)
    listed();
  return false;
}

} // namespace

void scan_list_show(GtkWidget* widget, std::vector<dbus::DiscoveredPrinter> shown,
                    std::size_t found, std::function<void()> listed) {
  ScanList& list = list_of(widget);
  list.drop_unlisted();
  g_list_store_remove_all(list.store.get());
  for (auto& printer : shown) {
    auto* item = VEXL_SCAN_ITEM(g_object_new(VEXL_TYPE_SCAN_ITEM, nullptr));
    item->printer = std::move(printer);
    list.unlisted.push_back(item);
  }
  list.listed = std::move(listed);
  // As tall as its rows, up to kMostHeight; hidden while there are none.
  const int rows = static_cast<int>(std::min<std::size_t>(list.unlisted.size(), 3));
  gtk_scrolled_window_set_min_content_height(list.scrolled,
                                             std::min(rows * kRowHeight, kMostHeight));
  gtk_widget_set_visible(GTK_WIDGET(list.scrolled), rows > 0);
  const std::string left_out = scan_left_out_text(found);
  gtk_label_set_text(GTK_LABEL(list.left_out), left_out.c_str());
  gtk_widget_set_visible(list.left_out, !left_out.empty());
  // Removed with the list, which outlives it.
  page::run_in_turns([&list] { return list_some(list); }, &list.source);
}

void scan_list_clear(GtkWidget* list) {
  scan_list_show(list, {}, 0);
}

GtkListView* scan_list_view(GtkWidget* list) {
  return list_of(list).view;
}

} // namespace vexl::printers
