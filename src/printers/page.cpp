// SPDX-License-Identifier: GPL-3.0-or-later
#include "printers/page.hpp"

#include <utility>

struct _VexlPrintersPage {
  AdwBin parent_instance;

  // Owned
  vexl::dbus::AgentHandle* agent;
};

G_DEFINE_FINAL_TYPE(VexlPrintersPage, vexl_printers_page, ADW_TYPE_BIN)

static void vexl_printers_page_finalize(GObject* object) {
  delete VEXL_PRINTERS_PAGE(object)->agent;
  G_OBJECT_CLASS(vexl_printers_page_parent_class)->finalize(object);
}

static void vexl_printers_page_class_init(VexlPrintersPageClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = vexl_printers_page_finalize;

  gtk_widget_class_set_template_from_resource(GTK_WIDGET_CLASS(klass),
                                              "/com/brevalt/BrowserAgent/ui/printers_page.ui");
}

static void vexl_printers_page_init(VexlPrintersPage* self) {
  gtk_widget_init_template(GTK_WIDGET(self));
  self->agent = new vexl::dbus::AgentHandle();
}

void vexl_printers_page_wire(VexlPrintersPage* self, const vexl::dbus::AgentHandle& agent) {
  if (!*self->agent)
    *self->agent = agent;
}

void vexl_printers_page_refresh(VexlPrintersPage* self) {
  if (!*self->agent)
    return;
}
