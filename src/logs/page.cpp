// SPDX-License-Identifier: GPL-3.0-or-later
#include "logs/page.hpp"

struct _VexlLogsPage {
  AdwBin parent_instance;

  // Owned
  guint refresh_timer;
};

static void vexl_logs_page_page_init(VexlPageInterface* iface);

G_DEFINE_FINAL_TYPE_WITH_CODE(VexlLogsPage, vexl_logs_page, ADW_TYPE_BIN,
                              G_IMPLEMENT_INTERFACE(VEXL_TYPE_PAGE, vexl_logs_page_page_init))

static void vexl_logs_page_dispose(GObject* object) {
  g_clear_handle_id(&VEXL_LOGS_PAGE(object)->refresh_timer, g_source_remove);
  G_OBJECT_CLASS(vexl_logs_page_parent_class)->dispose(object);
}

static void vexl_logs_page_class_init(VexlLogsPageClass* klass) {
  G_OBJECT_CLASS(klass)->dispose = vexl_logs_page_dispose;
  gtk_widget_class_set_template_from_resource(GTK_WIDGET_CLASS(klass),
                                              "/com/brevalt/BrowserAgent/ui/logs_page.ui");
}

static void vexl_logs_page_init(VexlLogsPage* self) {
  gtk_widget_init_template(GTK_WIDGET(self));
}

static void connect_controls(VexlPage*) {}

static void refresh(VexlPage*) {}

static void vexl_logs_page_page_init(VexlPageInterface* iface) {
  iface->connect_controls = connect_controls;
  iface->refresh = refresh;
}

void vexl_logs_page_set_refresh_timer(VexlLogsPage* self, guint source_id) {
  g_clear_handle_id(&self->refresh_timer, g_source_remove);
  self->refresh_timer = source_id;
}
