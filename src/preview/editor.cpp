// SPDX-License-Identifier: GPL-3.0-or-later
#include "preview/editor.hpp"

#include "base/gobj.hpp"
#include "config.h"

#if VEXL_HAVE_SOURCEVIEW
#include <glib/gi18n.h>
#include <gtksourceview/gtksource.h>
#endif

namespace vexl::preview {
namespace {

// Name of the one tag that marks a line: created in make_editor, then found by name in mark_line
// and marked_line, so both expect a buffer that make_editor built.
constexpr const char* kNotShownTag = "vexl-not-shown";

} // namespace

Editor make_editor() {
  Editor editor;
#if VEXL_HAVE_SOURCEVIEW
  // Called before the first source view is made, so that GtkSourceView's types are ready.
  gtk_source_init();
  GtkWidget* view = gtk_source_view_new();
  gtk_source_view_set_show_line_numbers(GTK_SOURCE_VIEW(view), TRUE);
  gtk_source_view_set_highlight_current_line(GTK_SOURCE_VIEW(view), TRUE);
#else
  GtkWidget* view = gtk_text_view_new();
#endif
  gtk_widget_set_name(view, "preview-editor");
  gtk_text_view_set_monospace(GTK_TEXT_VIEW(view), TRUE);
  // ZPL lines often hold no spaces, so they wrap at any character instead of running off to the
  // right.
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view), GTK_WRAP_CHAR);
  gtk_text_view_set_left_margin(GTK_TEXT_VIEW(view), 6);
  gtk_text_view_set_top_margin(GTK_TEXT_VIEW(view), 6);
  // The view has no visible label of its own, so screen readers are given "ZPL".
  gtk_accessible_update_property(GTK_ACCESSIBLE(view), GTK_ACCESSIBLE_PROPERTY_LABEL, _("ZPL"), -1);
  editor.view = GTK_TEXT_VIEW(view);
  editor.buffer = gtk_text_view_get_buffer(editor.view);
  // A warm yellow that reads on light and dark styles, underlined for
  // those who cannot tell the colour apart.
  gtk_text_buffer_create_tag(editor.buffer, kNotShownTag, "paragraph-background",
                             "rgba(246,211,45,0.35)", "underline", PANGO_UNDERLINE_ERROR, nullptr);

  // The caller packs root; view and buffer stay reachable for reading and marking.
  editor.root = gtk_scrolled_window_new();
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(editor.root), view);
  gtk_widget_set_hexpand(editor.root, TRUE);
  gtk_widget_set_vexpand(editor.root, TRUE);
  return editor;
}

void mark_line(const Editor& editor, std::optional<int> line) {
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(editor.buffer, &start, &end);
  gtk_text_buffer_remove_tag_by_name(editor.buffer, kNotShownTag, &start, &end);
  if (!line || *line < 1 || *line > gtk_text_buffer_get_line_count(editor.buffer))
    return;
  gtk_text_buffer_get_iter_at_line(editor.buffer, &start, *line - 1);
  end = start;
  // On an empty line the start already ends the line, and moving to the line end would jump to the
  // end of the next line.
  if (!gtk_text_iter_ends_line(&end))
    gtk_text_iter_forward_to_line_end(&end);
  gtk_text_buffer_apply_tag_by_name(editor.buffer, kNotShownTag, &start, &end);
  // Scrolls only as far as needed to show the line, keeping a tenth of the view as margin.
  gtk_text_view_scroll_to_iter(editor.view, &start, 0.1, FALSE, 0, 0);
}

std::optional<int> marked_line(GtkTextBuffer* buffer) {
  // The lookup is null in a buffer that make_editor did not build, and then no line is marked.
  GtkTextTag* tag = gtk_text_tag_table_lookup(gtk_text_buffer_get_tag_table(buffer), kNotShownTag);
  GtkTextIter at;
  gtk_text_buffer_get_start_iter(buffer, &at);
  if (tag == nullptr)
    return std::nullopt;
  // The start may already lie inside the tag; otherwise the first toggle after it is where the tag
  // begins. Either way the line returned is counted from 1.
  if (gtk_text_iter_has_tag(&at, tag) || gtk_text_iter_forward_to_tag_toggle(&at, tag))
    if (gtk_text_iter_has_tag(&at, tag))
      return gtk_text_iter_get_line(&at) + 1;
  return std::nullopt;
}

std::string buffer_text(GtkTextBuffer* buffer) {
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  // Hidden characters are included, so the text is the whole buffer.
  return take_string(gtk_text_buffer_get_text(buffer, &start, &end, TRUE));
}

} // namespace vexl::preview
