// SPDX-License-Identifier: GPL-3.0-or-later
// The ZPL editor beside the label: GtkSourceView 5 where the build has it
// (line numbers, the current line highlighted), a plain text view where not.
// Either way a GtkTextView over a GtkTextBuffer.
#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <string>

namespace vexl::preview {

struct Editor {
  GtkWidget* root = nullptr; // the scrolled window holding the view
  GtkTextView* view = nullptr;
  GtkTextBuffer* buffer = nullptr;
};
Editor make_editor();

// Marks line `line` (from 1) as the one holding the first command that was
// not shown, and scrolls to it; nothing clears the mark.
void mark_line(const Editor& editor, std::optional<int> line);
// The marked line, from 1; for tests.
std::optional<int> marked_line(GtkTextBuffer* buffer);

std::string buffer_text(GtkTextBuffer* buffer);

} // namespace vexl::preview
