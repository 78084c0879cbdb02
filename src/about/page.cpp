// SPDX-License-Identifier: GPL-3.0-or-later
#include "about/page.hpp"

#include <utility>

struct _VexlAboutPage {
  AdwBin parent_instance;

  // Owned
  vexl::dbus::AgentHandle* agent;
};

G_DEFINE_FINAL_TYPE(VexlAboutPage, vexl_about_page, ADW_TYPE_BIN)

static void vexl_about_page_finalize(GObject* object) {
  delete VEXL_ABOUT_PAGE(object)->agent;
  G_OBJECT_CLASS(vexl_about_page_parent_class)->finalize(object);
}

static void vexl_about_page_class_init(VexlAboutPageClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = vexl_about_page_finalize;

  gtk_widget_class_set_template_from_resource(GTK_WIDGET_CLASS(klass),
                                              "/com/brevalt/BrowserAgent/ui/about_page.ui");
}

static void vexl_about_page_init(VexlAboutPage* self) {
  gtk_widget_init_template(GTK_WIDGET(self));
  self->agent = new vexl::dbus::AgentHandle();
}

void vexl_about_page_wire(VexlAboutPage* self, const vexl::dbus::AgentHandle& agent) {
  if (!*self->agent)
    *self->agent = agent;
}

void vexl_about_page_refresh(VexlAboutPage* self) {
  if (!*self->agent)
    return;
}
