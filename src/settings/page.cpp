// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/page.hpp"

#include <utility>

struct _VexlSettingsPage {
  AdwPreferencesPage parent_instance;

  // Owned
  vexl::dbus::AgentHandle* agent;
};

G_DEFINE_FINAL_TYPE(VexlSettingsPage, vexl_settings_page, ADW_TYPE_PREFERENCES_PAGE)

static void vexl_settings_page_finalize(GObject* object) {
  delete VEXL_SETTINGS_PAGE(object)->agent;
  G_OBJECT_CLASS(vexl_settings_page_parent_class)->finalize(object);
}

static void vexl_settings_page_class_init(VexlSettingsPageClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = vexl_settings_page_finalize;

  gtk_widget_class_set_template_from_resource(GTK_WIDGET_CLASS(klass),
                                              "/com/brevalt/BrowserAgent/ui/settings_page.ui");
}

static void vexl_settings_page_init(VexlSettingsPage* self) {
  gtk_widget_init_template(GTK_WIDGET(self));
  self->agent = new vexl::dbus::AgentHandle();
}

void vexl_settings_page_wire(VexlSettingsPage* self, const vexl::dbus::AgentHandle& agent) {
  if (!*self->agent)
    *self->agent = agent;
}

void vexl_settings_page_refresh(VexlSettingsPage* self) {
  if (!*self->agent)
    return;
}
