// SPDX-License-Identifier: GPL-3.0-or-later
// What a screen reader reads for controls whose meaning is drawn, not
// written: status icons, icon-only buttons, a spin button or switch beside
// its title.
#pragma once

#include <gtk/gtk.h>

#include <string_view>

namespace vexl::page {

// The words a status icon stands for ("Ready", "Warning", "Error",
// "Loading"), translated; null for an icon that carries no status.
const char* status_icon_label(std::string_view icon);

// Shows `icon` in `image` and names the image after the status it stands
// for; an icon without a status leaves the image unnamed.
void set_status_icon(GtkImage* image, const char* icon);

// The name a screen reader reads for `widget`, shown literally.
void set_accessible_label(GtkWidget* widget, const char* label);

// Names `control` after what `label` shows (a title beside a spin button, a
// row beside its switch).
void set_labelled_by(GtkWidget* control, GtkWidget* label);

} // namespace vexl::page
