// SPDX-License-Identifier: GPL-3.0-or-later
// The rows a page adds, shown a few per frame while it is on screen.
#pragma once

#include "base/gobj.hpp"

#include <adwaita.h>

#include <cstddef>
#include <vector>

namespace vexl::page {

// GTK lays out a page's new rows in the next frame it draws, all of them: a
// page switched to after it built a hundred printer rows out of sight held
// the window 300 ms (GTK 4.8), and rows built ten per turn of the main loop
// on screen made frames of 50 ms and more, several turns landing in one
// frame. Rows are therefore added hidden and shown this many per frame while
// the page is on screen (a printer row takes about 3 ms to lay out the first
// time); out of sight they wait for the page.
inline constexpr std::size_t kRowsShownPerFrame = 4;

class PacedReveal {
public:
  PacedReveal() = default;
  PacedReveal(const PacedReveal&) = delete;
  PacedReveal& operator=(const PacedReveal&) = delete;

  // Follows `page` coming into view; call once, from the page's init.
  void attach(GtkWidget* page);
  // Stops following the page; call from its dispose.
  void stop();
  // Adds `row` to `group`, hidden: it shows after the rows added before it,
  // in the next frames while the page is on screen. A row taken off the page
  // meanwhile is simply forgotten.
  void append(AdwPreferencesGroup* group, GtkWidget* row);
  // Shows `row` now, with every row added before it: one that is to take
  // the focus.
  void show_through(GtkWidget* row);
private:
  void drop_removed();
  static void on_map(GtkWidget* page, PacedReveal* self);
  static gboolean show_some(GtkWidget* page, GdkFrameClock* clock, gpointer self);
  void start_showing();

  GtkWidget* page_ = nullptr; // not owned: the page owns this
  gulong map_handler_ = 0;
  guint tick_ = 0;
  std::vector<Ref<GtkWidget>> hidden_; // oldest first
};

} // namespace vexl::page
