// SPDX-License-Identifier: GPL-3.0-or-later
// Rows that a page adds while it is out of sight, shown a few per frame once
// it comes into view.
#pragma once

#include "base/gobj.hpp"

#include <gtk/gtk.h>

#include <cstddef>
#include <vector>

namespace vexl::page {

// GTK lays out the rows of a page that is out of sight only when the page
// comes into view, all of them in that one frame: switching to a page with a
// hundred printer rows held the window 300 ms (GTK 4.8). Rows added while
// the page is out of sight are therefore kept hidden and shown this many per
// frame once it is on screen (a printer row takes about 3 ms to lay out the
// first time). Rows added while the page is on screen show at once.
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
  // `row` has just been added to the page: it shows now if the page is on
  // screen, else once the page is, after the rows added before it. A row
  // taken off the page meanwhile is simply forgotten.
  void add(GtkWidget* row);
  // Every row added that is still on the page shows.
  bool settled();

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
