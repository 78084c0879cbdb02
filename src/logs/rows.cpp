// SPDX-License-Identifier: GPL-3.0-or-later
#include "logs/rows.hpp"

#include "base/display_text.hpp"
#include "base/gobj.hpp"

#include "compat/compat.hpp"
#include "page/long_text.hpp"
#include "preview/dialog.hpp"

#include <fmt/format.h>
#include <glib/gi18n.h>

#include <initializer_list>
#include <string>

namespace vexl::logs {
namespace {

GtkWidget* text_label(const std::string& text, std::initializer_list<const char*> classes) {
  // Plain text: agent texts are never markup.
  GtkWidget* label = gtk_label_new(text.c_str());
  for (const char* css_class : classes)
    gtk_widget_add_css_class(label, css_class);
  return label;
}

GtkWidget* pill(const char* text, const char* colour) {
  return text_label(text, {"caption-heading", colour, "pill"});
}

// A label that takes the rest of its line and ends in "…" when too long.
GtkWidget* filling_label(const std::string& text, std::initializer_list<const char*> classes) {
  GtkWidget* label = text_label(text, classes);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_widget_set_hexpand(label, TRUE);
  gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
  return label;
}

void set_margins(GtkWidget* widget, int top, int bottom, int start, int end) {
  gtk_widget_set_margin_top(widget, top);
  gtk_widget_set_margin_bottom(widget, bottom);
  gtk_widget_set_margin_start(widget, start);
  gtk_widget_set_margin_end(widget, end);
}

void append(GtkWidget* box, GtkWidget* child) {
  gtk_box_append(GTK_BOX(box), child);
}

// The job as it was sent, drawn; a job the log cut short is drawn as far as
// it goes.
void on_preview_clicked(GtkButton* button, gpointer data) {
  const ZplLogEntry& job = *(*static_cast<EntryPtr*>(data))->entry.zpl();
  preview::PreviewSetup setup;
  setup.subtitle = job.uid.empty() ? job.ts : job.uid + " \u00b7 " + job.ts;
  setup.choose_resolution = true;
  setup.truncated = job.truncated;
  setup.file_stem = "label-" + job.ts;
  preview::open_with_zpl(GTK_WIDGET(button), std::move(setup), job.zpl);
}

GtkWidget* preview_button(const EntryPtr& entry) {
  GtkWidget* button = gtk_button_new_with_label(_("Preview"));
  gtk_widget_set_halign(button, GTK_ALIGN_START);
  gtk_widget_set_tooltip_text(button, _("See this job's label as it was sent"));
  g_signal_connect_data(
      button, "clicked", G_CALLBACK(on_preview_clicked), new EntryPtr(entry),
      [](gpointer data, GClosure*) { delete static_cast<EntryPtr*>(data); }, G_CONNECT_DEFAULT);
  return button;
}

// The expanded part of a job's row: origin, error, the whole ZPL, the
// truncation notice and the preview button.
GtkWidget* job_details(const EntryPtr& entry) {
  const ZplLogEntry& job = *entry->entry.zpl();
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  set_margins(box, 4, 0, 28, 6);
  if (!job.origin.empty()) {
    GtkWidget* origin = text_label(shown(job.origin), {"caption", "dim-label", "monospace"});
    gtk_label_set_xalign(GTK_LABEL(origin), 0);
    append(box, origin);
  }
  if (!job.error.empty()) {
    GtkWidget* error =
        text_label(vexl::text::breakable(shown(job.error)), {"caption", "error", "monospace"});
    gtk_label_set_xalign(GTK_LABEL(error), 0);
    page::wrap_within_lines(GTK_LABEL(error));
    append(box, error);
  }
  GtkWidget* zpl = text_label(shown_lines(job.zpl), {"monospace", "caption"});
  gtk_label_set_xalign(GTK_LABEL(zpl), 0);
  gtk_label_set_yalign(GTK_LABEL(zpl), 0);
  gtk_label_set_selectable(GTK_LABEL(zpl), TRUE);
  set_margins(zpl, 4, 4, 4, 4);
  GtkWidget* scroller = gtk_scrolled_window_new();
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_AUTOMATIC,
                                 GTK_POLICY_AUTOMATIC);
  gtk_widget_set_size_request(scroller, -1, 200);
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), zpl);
  append(box, scroller);
  if (job.truncated) {
    GtkWidget* notice = text_label(_("Truncated to 16 KB"), {"caption", "dim-label"});
    gtk_label_set_xalign(GTK_LABEL(notice), 0);
    append(box, notice);
  }
  append(box, preview_button(entry));
  return box;
}

// The widgets of one row, filled again at each bind. Each of the two forms
// is made the first time the row shows an entry of its kind.
struct RowParts {
  GtkWidget* row;
  GtkWidget* agent_line;
  GtkLabel* agent_time;
  GtkLabel* agent_text;
  GtkExpander* expander;
  GtkLabel* job_time;
  GtkLabel* job_src;
  GtkLabel* job_uid;
  GtkLabel* job_bytes;
  GtkWidget* job_error_pill;
  GtkLabel* job_summary;
  GTimeZone* zone;
  VexlLogItem* item = nullptr; // while bound; the list item holds it
  Ref<VexlLogItem> shown;      // the item whose entry the widgets show
};

constexpr const char* kPartsKey = "vexl-log-row";

RowParts* parts_of(GtkWidget* row) {
  return static_cast<RowParts*>(g_object_get_data(G_OBJECT(row), kPartsKey));
}

GtkLabel* caption_label(std::initializer_list<const char*> classes) {
  return GTK_LABEL(text_label("", classes));
}

void build_agent_line(GtkWidget* row, RowParts& parts) {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  set_margins(box, 2, 2, 36, 14);
  parts.agent_time = caption_label({"monospace", "dim-label", "caption"});
  append(box, GTK_WIDGET(parts.agent_time));
  append(box, pill(C_("log entry kind", "AGENT"), "success"));
  GtkWidget* text = filling_label("", {"monospace", "caption"});
  gtk_label_set_selectable(GTK_LABEL(text), TRUE);
  parts.agent_text = GTK_LABEL(text);
  append(box, text);
  parts.agent_line = box;
  append(row, box);
}

void on_job_expanded(GtkExpander* expander, GParamSpec*, gpointer data) {
  const RowParts& parts = *static_cast<RowParts*>(data);
  const bool expanded = gtk_expander_get_expanded(expander);
  // A row being let go of closes without closing its entry.
  if (parts.item != nullptr)
    vexl_log_item_set_open(parts.item, expanded);
  GtkWidget* details = gtk_expander_get_child(expander);
  if (expanded && details == nullptr && parts.item != nullptr)
    gtk_expander_set_child(expander, job_details(vexl_log_item_get_entry(parts.item)));
  else if (!expanded && details != nullptr)
    gtk_expander_set_child(expander, nullptr);
}

void build_job_expander(GtkWidget* row, RowParts& parts) {
  GtkWidget* header = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_widget_set_hexpand(header, TRUE);
  parts.job_time = caption_label({"monospace", "dim-label", "caption"});
  append(header, GTK_WIDGET(parts.job_time));
  append(header, pill(C_("log entry kind", "ZPL"), "accent"));
  parts.job_src = caption_label({"monospace", "dim-label", "caption"});
  append(header, GTK_WIDGET(parts.job_src));
  parts.job_uid = caption_label({"monospace", "caption"});
  append(header, GTK_WIDGET(parts.job_uid));
  parts.job_bytes = caption_label({"monospace", "dim-label", "caption"});
  append(header, GTK_WIDGET(parts.job_bytes));
  parts.job_error_pill = pill(C_("log entry state", "ERR"), "error");
  append(header, parts.job_error_pill);
  parts.job_summary = GTK_LABEL(filling_label("", {"monospace", "dim-label", "caption"}));
  append(header, GTK_WIDGET(parts.job_summary));

  GtkWidget* expander = gtk_expander_new(nullptr);
  set_margins(expander, 2, 2, 8, 8);
  gtk_expander_set_label_widget(GTK_EXPANDER(expander), header);
  parts.expander = GTK_EXPANDER(expander);
  g_signal_connect(expander, "notify::expanded", G_CALLBACK(on_job_expanded), &parts);
  append(row, expander);
}

void set_text(GtkLabel* label, const std::string& text) {
  gtk_label_set_text(label, text.c_str());
}

// A selectable label that ends in "…" lays its text out at once whenever the
// text changes (it asks whether the end was cut, to treat "…" as one
// character of the selection), before the row has a width, and again when
// the row is laid out: that first layout was most of the cost of binding a
// row. With the ellipsis off while the text changes, only the second is made.
void set_selectable_text(GtkLabel* label, const std::string& text) {
  gtk_label_set_ellipsize(label, PANGO_ELLIPSIZE_NONE);
  set_text(label, text);
  gtk_label_set_ellipsize(label, PANGO_ELLIPSIZE_END);
}

void show_agent_line(RowParts& parts, const LogEntry& entry, const AgentMessage& message) {
  if (parts.agent_line == nullptr)
    build_agent_line(parts.row, parts);
  set_text(parts.agent_time, clock_time(entry.entry.instant, parts.zone));
  set_selectable_text(parts.agent_text, shown(message.text));
  if (parts.expander != nullptr)
    gtk_widget_set_visible(GTK_WIDGET(parts.expander), FALSE);
  gtk_widget_set_visible(parts.agent_line, TRUE);
}

void show_job(RowParts& parts, const LogEntry& entry, const ZplLogEntry& job) {
  if (parts.expander == nullptr)
    build_job_expander(parts.row, parts);
  set_text(parts.job_time, clock_time(entry.entry.instant, parts.zone));
  set_text(parts.job_src, shown_source(job.src));
  set_text(parts.job_uid, shown(job.uid));
  set_text(parts.job_bytes, fmt::format("{}B", job.bytes));
  gtk_widget_set_visible(parts.job_error_pill, !job.error.empty());
  set_text(parts.job_summary, shown(summary_line(job.zpl)));
  if (parts.agent_line != nullptr)
    gtk_widget_set_visible(parts.agent_line, FALSE);
  gtk_widget_set_visible(GTK_WIDGET(parts.expander), TRUE);
  // Opens the row again, and builds its expanded part, when the user had opened it.
  gtk_expander_set_expanded(parts.expander, vexl_log_item_get_open(parts.item));
}

void setup_row(GtkSignalListItemFactory*, GtkListItem* list_item, gpointer zone) {
  gtk_list_item_set_selectable(list_item, FALSE);
  gtk_list_item_set_activatable(list_item, FALSE);
  // A group named after the row's texts: what a screen reader says for it.
  GtkWidget* row = GTK_WIDGET(g_object_new(GTK_TYPE_BOX, "orientation", GTK_ORIENTATION_VERTICAL,
                                           "accessible-role", GTK_ACCESSIBLE_ROLE_GROUP, nullptr));
  auto* parts = new RowParts{};
  parts->row = row;
  parts->zone = static_cast<GTimeZone*>(zone);
  g_object_set_data_full(G_OBJECT(row), kPartsKey, parts,
                         [](gpointer data) { delete static_cast<RowParts*>(data); });
  gtk_list_item_set_child(list_item, row);
}

// GTK 4.8's list binds every row it keeps again whenever the items above
// them move, though each keeps its item: ten new entries bound two hundred
// rows again (GTK 4.18 binds only the ten). A row given back the entry it
// shows has nothing to redo.
void bind_again(RowParts& parts, VexlLogItem* item) {
  parts.item = item;
  if (parts.expander != nullptr && vexl_log_item_get_entry(item)->entry.zpl() != nullptr)
    gtk_expander_set_expanded(parts.expander, vexl_log_item_get_open(item));
}

void bind_row(GtkSignalListItemFactory*, GtkListItem* list_item, gpointer) {
  GtkWidget* row = gtk_list_item_get_child(list_item);
  RowParts& parts = *parts_of(row);
  auto* item = VEXL_LOG_ITEM(gtk_list_item_get_item(list_item));
  if (item == parts.shown.get()) {
    bind_again(parts, item);
    return;
  }
  // The open part of the entry shown before goes; that entry stays open.
  parts.item = nullptr;
  if (parts.expander != nullptr)
    gtk_expander_set_expanded(parts.expander, FALSE);
  parts.item = item;
  parts.shown = share_ref(item);
  const LogEntry& entry = *vexl_log_item_get_entry(item);
  if (const ZplLogEntry* job = entry.entry.zpl())
    show_job(parts, entry, *job);
  else
    show_agent_line(parts, entry, *entry.entry.agent());
  const std::string label = row_label(entry, parts.zone);
  gtk_accessible_update_property(GTK_ACCESSIBLE(row), GTK_ACCESSIBLE_PROPERTY_LABEL, label.c_str(),
                                 -1);
  compat::list_item_set_accessible_label(list_item, label.c_str());
  // A job's row is its expander's button: the focus lands there.
  if (parts.expander != nullptr)
    gtk_accessible_update_property(GTK_ACCESSIBLE(parts.expander), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   label.c_str(), -1);
}

// The row keeps showing its entry, open or not, in case the list binds it to
// the same item again; the next entry it is bound to, or its end, lets the
// open part go. Unbound, it no longer records the entry's open state.
void unbind_row(GtkSignalListItemFactory*, GtkListItem* list_item, gpointer) {
  parts_of(gtk_list_item_get_child(list_item))->item = nullptr;
}

} // namespace

GtkListItemFactory* row_factory(GTimeZone* zone) {
  GtkListItemFactory* factory = gtk_signal_list_item_factory_new();
  g_signal_connect(factory, "setup", G_CALLBACK(setup_row), zone);
  g_signal_connect(factory, "bind", G_CALLBACK(bind_row), nullptr);
  g_signal_connect(factory, "unbind", G_CALLBACK(unbind_row), nullptr);
  return factory;
}

VexlLogItem* row_item(GtkWidget* row) {
  const RowParts* parts = parts_of(row);
  return parts != nullptr ? parts->item : nullptr;
}

GtkExpander* row_expander(GtkWidget* row) {
  const RowParts* parts = parts_of(row);
  if (parts == nullptr || parts->item == nullptr || parts->expander == nullptr ||
      vexl_log_item_get_entry(parts->item)->entry.zpl() == nullptr)
    return nullptr;
  return parts->expander;
}

} // namespace vexl::logs
