// SPDX-License-Identifier: GPL-3.0-or-later
#include "origins/page.hpp"

#include <utility>

struct _VexlOriginsPage {
  AdwBin parent_instance;

  // Owned
  vexl::dbus::AgentHandle* agent;
};

G_DEFINE_FINAL_TYPE(VexlOriginsPage, vexl_origins_page, ADW_TYPE_BIN)

static void vexl_origins_page_finalize(GObject* object) {
  delete VEXL_ORIGINS_PAGE(object)->agent;
  G_OBJECT_CLASS(vexl_origins_page_parent_class)->finalize(object);
}

static void vexl_origins_page_class_init(VexlOriginsPageClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = vexl_origins_page_finalize;

  gtk_widget_class_set_template_from_resource(GTK_WIDGET_CLASS(klass),
                                              "/com/brevalt/BrowserAgent/ui/origins_page.ui");
}

static void vexl_origins_page_init(VexlOriginsPage* self) {
  gtk_widget_init_template(GTK_WIDGET(self));
  self->agent = new vexl::dbus::AgentHandle();
}

void vexl_origins_page_wire(VexlOriginsPage* self, const vexl::dbus::AgentHandle& agent) {
  if (!*self->agent)
    *self->agent = agent;
}

void vexl_origins_page_refresh(VexlOriginsPage* self) {
  if (!*self->agent)
    return;
}
