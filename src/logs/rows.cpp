// SPDX-License-Identifier: GPL-3.0-or-later
#include "logs/rows.hpp"

#include "preview/dialog.hpp"

#include <fmt/format.h>

#include <initializer_list>
#include <string>
#include <unordered_set>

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

std::string upper_case(const std::string& text) {
  return take_string(g_utf8_strup(text.c_str(), static_cast<gssize>(text.size())));
}

GtkWidget* agent_line(const LogEntry& entry, const AgentMessage& message, GTimeZone* zone) {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  set_margins(box, 2, 2, 36, 14);
  append(box,
         text_label(clock_time(entry.entry.instant, zone), {"monospace", "dim-label", "caption"}));
  append(box, pill("AGENT", "success"));
  GtkWidget* text = filling_label(shown(message.text), {"monospace", "caption"});
  gtk_label_set_selectable(GTK_LABEL(text), TRUE);
  append(box, text);
  return box;
}

GtkWidget* job_header(const LogEntry& entry, const ZplLogEntry& job, GTimeZone* zone) {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_widget_set_hexpand(box, TRUE);
  append(box,
         text_label(clock_time(entry.entry.instant, zone), {"monospace", "dim-label", "caption"}));
  append(box, pill("ZPL", "accent"));
  append(box, text_label(shown(upper_case(job.src)), {"monospace", "dim-label", "caption"}));
  append(box, text_label(shown(job.uid), {"monospace", "caption"}));
  append(box, text_label(fmt::format("{}B", job.bytes), {"monospace", "dim-label", "caption"}));
  if (!job.error.empty())
    append(box, pill("ERR", "error"));
  append(box, filling_label(shown(summary_line(job.zpl)), {"monospace", "dim-label", "caption"}));
  return box;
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
  GtkWidget* button = gtk_button_new_with_label("Preview");
  gtk_widget_set_halign(button, GTK_ALIGN_START);
  gtk_widget_set_tooltip_text(button, "See this job's label as it was sent");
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
    GtkWidget* error = text_label(shown(job.error), {"caption", "error", "monospace"});
    gtk_label_set_xalign(GTK_LABEL(error), 0);
    gtk_label_set_wrap(GTK_LABEL(error), TRUE);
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
    GtkWidget* notice = text_label("Truncated to 16 KB", {"caption", "dim-label"});
    gtk_label_set_xalign(GTK_LABEL(notice), 0);
    append(box, notice);
  }
  append(box, preview_button(entry));
  return box;
}

void on_job_expanded(GtkExpander* expander, GParamSpec*, gpointer data) {
  if (!gtk_expander_get_expanded(expander) || gtk_expander_get_child(expander) != nullptr)
    return;
  const auto& entry = *static_cast<EntryPtr*>(data);
  gtk_expander_set_child(expander, job_details(entry));
}

GtkWidget* job_expander(const EntryPtr& entry, const ZplLogEntry& job, GTimeZone* zone) {
  GtkWidget* expander = gtk_expander_new(nullptr);
  set_margins(expander, 2, 2, 8, 8);
  gtk_expander_set_label_widget(GTK_EXPANDER(expander), job_header(*entry, job, zone));
  // The handler keeps the entry for as long as the expander lives.
  g_signal_connect_data(
      expander, "notify::expanded", G_CALLBACK(on_job_expanded), new EntryPtr(entry),
      [](gpointer data, GClosure*) { delete static_cast<EntryPtr*>(data); }, G_CONNECT_DEFAULT);
  return expander;
}

} // namespace

GtkWidget* build_row(const EntryPtr& entry, GTimeZone* zone) {
  GtkWidget* row = gtk_list_box_row_new();
  gtk_list_box_row_set_selectable(GTK_LIST_BOX_ROW(row), FALSE);
  gtk_list_box_row_set_activatable(GTK_LIST_BOX_ROW(row), FALSE);
  GtkWidget* content = nullptr;
  if (const ZplLogEntry* job = entry->entry.zpl())
    content = job_expander(entry, *job, zone);
  else
    content = agent_line(*entry, *entry->entry.agent(), zone);
  gtk_list_box_row_set_child(GTK_LIST_BOX_ROW(row), content);
  return row;
}

void RowList::show(std::vector<EntryPtr> wanted) {
  std::vector<const void*> shown_keys, wanted_keys;
  shown_keys.reserve(shown_.size());
  wanted_keys.reserve(wanted.size());
  for (const EntryPtr& entry : shown_)
    shown_keys.push_back(entry.get());
  for (const EntryPtr& entry : wanted)
    wanted_keys.push_back(entry.get());
  const RowPlan plan = plan_rows(shown_keys, wanted_keys);

  for (std::size_t index : plan.removals)
    gtk_list_box_remove(box_, rows_.at(shown_[index].get()).row.get());
  for (std::size_t index : plan.insertions) {
    const EntryPtr& entry = wanted[index];
    auto [kept, added] = rows_.try_emplace(entry.get());
    if (added)
      kept->second = {
          entry, Ref<GtkWidget>::adopt(GTK_WIDGET(g_object_ref_sink(build_row(entry, zone_))))};
    gtk_list_box_insert(box_, kept->second.row.get(), static_cast<int>(index));
  }
  shown_ = std::move(wanted);
}

void RowList::keep_only(std::span<const EntryPtr> entries) {
  std::unordered_set<const LogEntry*> wanted;
  wanted.reserve(entries.size());
  for (const EntryPtr& entry : entries)
    wanted.insert(entry.get());
  std::erase_if(rows_, [&](const auto& kept) { return !wanted.contains(kept.first); });
}

GtkWidget* RowList::row_of(const LogEntry* entry) const {
  const auto kept = rows_.find(entry);
  return kept != rows_.end() ? kept->second.row.get() : nullptr;
}

void RowList::forget() {
  rows_.clear();
  shown_.clear();
}

} // namespace vexl::logs
