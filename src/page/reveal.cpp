// SPDX-License-Identifier: GPL-3.0-or-later
#include "page/reveal.hpp"

#include <algorithm>
#include <utility>

namespace vexl::page {

// `page_` is borrowed. Each "map" of the page calls start_showing, so rows appended while the page
// was out of sight begin showing when it comes back into view.
void PacedReveal::attach(GtkWidget* page) {
  page_ = page;
  map_handler_ = g_signal_connect(page, "map", G_CALLBACK(on_map), this);
}

void PacedReveal::stop() {
  // Returns at once if attach never ran or stop already ran.
  if (page_ == nullptr)
    return;
  if (tick_ != 0)
    gtk_widget_remove_tick_callback(page_, std::exchange(tick_, 0));
  g_clear_signal_handler(&map_handler_, page_);
  // Rows still hidden stay in their groups, invisible; only this object's references to them are
  // dropped.
  hidden_.clear();
  page_ = nullptr;
}

void PacedReveal::append(AdwPreferencesGroup* group, GtkWidget* row) {
  drop_removed();
  // Hidden before it joins the group, so the next frame does not lay it out.
  gtk_widget_set_visible(row, FALSE);
  adw_preferences_group_add(group, row);
  // The reference keeps the pointer valid even if the group drops the row; drop_removed later
  // forgets it because its parent is then null.
  hidden_.push_back(share_ref(row));
  start_showing();
}

void PacedReveal::show_through(GtkWidget* row) {
  // Example: with [a, b, c, d] hidden, show_through(c) shows a, b and c and leaves [d]; a row not
  // in the list (already shown, or not added here) changes nothing.
  const auto found = std::ranges::find_if(
      hidden_, [row](const Ref<GtkWidget>& hidden) { return hidden.get() == row; });
  if (found == hidden_.end())
    return;
  for (auto shown = hidden_.begin(); shown != found + 1; ++shown)
    gtk_widget_set_visible(shown->get(), TRUE);
  hidden_.erase(hidden_.begin(), found + 1);
}

void PacedReveal::drop_removed() {
  std::erase_if(hidden_, [](const Ref<GtkWidget>& row) {
    // A row with no parent was taken off its group, so it is no longer shown or counted.
    return gtk_widget_get_parent(row.get()) == nullptr;
  });
}

void PacedReveal::on_map(GtkWidget*, PacedReveal* self) {
  self->start_showing();
}

void PacedReveal::start_showing() {
  // Starts a tick only when attached, not already ticking, rows wait and the page is mapped;
  // otherwise on_map starts it later.
  if (page_ != nullptr && tick_ == 0 && !hidden_.empty() && gtk_widget_get_mapped(page_))
    tick_ = gtk_widget_add_tick_callback(page_, show_some, this, nullptr);
}

gboolean PacedReveal::show_some(GtkWidget* page, GdkFrameClock*, gpointer data) {
  auto* self = static_cast<PacedReveal*>(data);
  // Out of sight again: the rest wait for the page's next appearance.
  if (!gtk_widget_get_mapped(page)) {
    // With `tick_` zeroed, the next "map" lets start_showing add a new callback.
    self->tick_ = 0;
    return G_SOURCE_REMOVE;
  }
  self->drop_removed();
  // The oldest rows first. Example: 10 hidden rows show as 4, 4 and 2 over three frames, then the
  // callback removes itself.
  const std::size_t count = std::min(kRowsShownPerFrame, self->hidden_.size());
  for (std::size_t i = 0; i < count; ++i)
    gtk_widget_set_visible(self->hidden_[i].get(), TRUE);
  self->hidden_.erase(self->hidden_.begin(), self->hidden_.begin() + count);
  if (!self->hidden_.empty())
    return G_SOURCE_CONTINUE;
  self->tick_ = 0;
  return G_SOURCE_REMOVE;
}

} // namespace vexl::page
