// SPDX-License-Identifier: GPL-3.0-or-later
#include "printers/dialog_parts.hpp"

#include "base/display_text.hpp"
#include "base/gobj.hpp"
#include "page/accessible.hpp"
#include "page/page.hpp"
#include "printers/text.hpp"

#include <glib/gi18n.h>

#include <utility>

namespace vexl::printers {
namespace {

GtkWidget* report_view(const std::string& report, ReportSize size) {
  GtkWidget* view = gtk_text_view_new();
  gtk_text_view_set_editable(GTK_TEXT_VIEW(view), FALSE);
  gtk_text_view_set_monospace(GTK_TEXT_VIEW(view), TRUE);
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view), GTK_WRAP_WORD_CHAR);
  vexl::page::set_accessible_label(view, _("Report"));
  const std::string text = report_shown(report);
  gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), text.c_str(),
                           static_cast<int>(text.size()));

  GtkWidget* scrolled = gtk_scrolled_window_new();
  gtk_scrolled_window_set_min_content_width(GTK_SCROLLED_WINDOW(scrolled), size.width);
  gtk_scrolled_window_set_min_content_height(GTK_SCROLLED_WINDOW(scrolled), size.height);
  gtk_scrolled_window_set_has_frame(GTK_SCROLLED_WINDOW(scrolled), TRUE);
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), view);
  return scrolled;
}

// What the copy button needs: the report as it came, and the page to ask
// for the toast (weakly: the dialog may outlive the window's pages).
struct CopyTarget {
  std::string report;
  WeakRef<GObject> page;
  const char* toast;
};

void on_copy_clicked(GtkButton*, CopyTarget* target) {
  if (!copy_to_clipboard(target->report))
    return;
  if (auto page = target->page.lock(); page && main_window_of(page.get()) != nullptr)
    vexl::page::toast(page.get(), target->toast);
}

constexpr const char* kOperationsKey = "vexl-printer-tools";

} // namespace

GCancellable* page_operations(GtkWidget* page) {
  if (auto* operations =
          static_cast<GCancellable*>(g_object_get_data(G_OBJECT(page), kOperationsKey)))
    return operations;
  GCancellable* operations = g_cancellable_new();
  g_object_set_data_full(G_OBJECT(page), kOperationsKey, operations, g_object_unref);
  // A widget is destroyed in its dispose, before anything it owns goes.
  g_signal_connect_object(page, "destroy", G_CALLBACK(g_cancellable_cancel), operations,
                          G_CONNECT_SWAPPED);
  return operations;
}

GtkWidget* main_window_of(gpointer page) {
  if (!vexl::page::in_window(page))
    return nullptr;
  GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(page));
  return root != nullptr && GTK_IS_WINDOW(root) ? GTK_WIDGET(root) : nullptr;
}

void refresh_through_window(gpointer page) {
  if (!vexl::page::refresh_all(page))
    vexl_page_refresh(VEXL_PAGE(page));
}

GtkWidget* plain_label(std::string_view text, std::initializer_list<const char*> css_classes) {
  GtkWidget* label = gtk_label_new(nullptr);
  gtk_label_set_text(GTK_LABEL(label), std::string(text).c_str());
  gtk_widget_set_halign(label, GTK_ALIGN_START);
  for (const char* css_class : css_classes)
    gtk_widget_add_css_class(label, css_class);
  return label;
}

std::string shown(std::string_view text) {
  return vexl::text::readable_within(text, kShownChars);
}

GtkWidget* report_box(gpointer page, std::string report, ReportSize size,
                      const char* copied_toast) {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_widget_set_margin_top(box, 12);
  gtk_box_append(GTK_BOX(box), report_view(report, size));

  GtkWidget* copy = gtk_button_new_with_label(_("Copy report"));
  gtk_widget_set_halign(copy, GTK_ALIGN_END);
  gtk_widget_add_css_class(copy, "flat");
  g_signal_connect_data(
      copy, "clicked", G_CALLBACK(on_copy_clicked),
      new CopyTarget{std::move(report), WeakRef<GObject>(G_OBJECT(page)), copied_toast},
      [](gpointer target, GClosure*) { delete static_cast<CopyTarget*>(target); },
      G_CONNECT_DEFAULT);
  gtk_box_append(GTK_BOX(box), copy);
  return box;
}

bool copy_to_clipboard(const std::string& text) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr)
    return false;
  gdk_clipboard_set_text(gdk_display_get_clipboard(display), text.c_str());
  return true;
}

} // namespace vexl::printers
