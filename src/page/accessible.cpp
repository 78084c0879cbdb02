// SPDX-License-Identifier: GPL-3.0-or-later
#include "page/accessible.hpp"

#include "base/i18n.hpp"

#include <array>
#include <utility>

namespace vexl::page {

namespace {

// Icon names paired with their untranslated labels; N_ only marks the labels for extraction, and
// status_icon_label translates them at lookup, so the text follows the locale in force at the time
// of the call.
constexpr std::array<std::pair<std::string_view, const char*>, 4> kStatusIcons{{
    {"emblem-ok-symbolic", N_("Ready")},
    {"dialog-warning-symbolic", N_("Warning")},
    {"dialog-error-symbolic", N_("Error")},
    {"content-loading-symbolic", N_("Loading")},
}};

} // namespace

const char* status_icon_label(std::string_view icon) {
  // A linear search over the four entries; the first name equal to `icon` wins, and an icon
  // outside the table gives null.
  for (const auto& [name, label] : kStatusIcons)
    if (name == icon)
      return _(label);
  return nullptr;
}

void set_status_icon(GtkImage* image, const char* icon) {
  gtk_image_set_from_icon_name(image, icon);
  // A null icon is looked up as the empty string, which matches no entry, so the image's label is
  // reset rather than left naming an old status.
  if (const char* label = status_icon_label(icon != nullptr ? icon : ""))
    set_accessible_label(GTK_WIDGET(image), label);
  else
    gtk_accessible_reset_property(GTK_ACCESSIBLE(image), GTK_ACCESSIBLE_PROPERTY_LABEL);
}

void set_accessible_label(GtkWidget* widget, const char* label) {
  // The trailing -1 ends GTK's list of property and value pairs.
  gtk_accessible_update_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_LABEL, label, -1);
}

void set_labelled_by(GtkWidget* control, GtkWidget* label) {
  gtk_accessible_update_relation(GTK_ACCESSIBLE(control), GTK_ACCESSIBLE_RELATION_LABELLED_BY,
                                 label, nullptr, -1);
}

} // namespace vexl::page
