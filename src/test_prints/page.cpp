// SPDX-License-Identifier: GPL-3.0-or-later
#include "test_prints/page.hpp"

#include <utility>

struct _VexlTestPrintsPage {
  AdwBin parent_instance;

  // Owned
  vexl::dbus::AgentHandle* agent;
};

G_DEFINE_FINAL_TYPE(VexlTestPrintsPage, vexl_test_prints_page, ADW_TYPE_BIN)

static void vexl_test_prints_page_finalize(GObject* object) {
  delete VEXL_TEST_PRINTS_PAGE(object)->agent;
  G_OBJECT_CLASS(vexl_test_prints_page_parent_class)->finalize(object);
}

static void vexl_test_prints_page_class_init(VexlTestPrintsPageClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = vexl_test_prints_page_finalize;

  gtk_widget_class_set_template_from_resource(GTK_WIDGET_CLASS(klass),
                                              "/com/brevalt/BrowserAgent/ui/test_prints_page.ui");
}

static void vexl_test_prints_page_init(VexlTestPrintsPage* self) {
  gtk_widget_init_template(GTK_WIDGET(self));
  self->agent = new vexl::dbus::AgentHandle();
}

void vexl_test_prints_page_wire(VexlTestPrintsPage* self, const vexl::dbus::AgentHandle& agent) {
  if (!*self->agent)
    *self->agent = agent;
}

void vexl_test_prints_page_refresh(VexlTestPrintsPage* self) {
  if (!*self->agent)
    return;
}
