// SPDX-License-Identifier: GPL-3.0-or-later
#include "test_prints/page.hpp"

struct _VexlTestPrintsPage {
  AdwBin parent_instance;
};

static void vexl_test_prints_page_page_init(VexlPageInterface* iface);

G_DEFINE_FINAL_TYPE_WITH_CODE(VexlTestPrintsPage, vexl_test_prints_page, ADW_TYPE_BIN,
                              G_IMPLEMENT_INTERFACE(VEXL_TYPE_PAGE,
                                                    vexl_test_prints_page_page_init))

static void vexl_test_prints_page_class_init(VexlTestPrintsPageClass* klass) {
  gtk_widget_class_set_template_from_resource(GTK_WIDGET_CLASS(klass),
                                              "/com/brevalt/BrowserAgent/ui/test_prints_page.ui");
}

static void vexl_test_prints_page_init(VexlTestPrintsPage* self) {
  gtk_widget_init_template(GTK_WIDGET(self));
}

static void connect_controls(VexlPage*) {}

static void refresh(VexlPage*) {}

static void vexl_test_prints_page_page_init(VexlPageInterface* iface) {
  iface->connect_controls = connect_controls;
  iface->refresh = refresh;
}
