// SPDX-License-Identifier: GPL-3.0-or-later
#include "logs/page.hpp"

#include <utility>

struct _VexlLogsPage {
  AdwBin parent_instance;

  // Owned
  vexl::dbus::AgentHandle* agent;
  guint refresh_timer;
};

G_DEFINE_FINAL_TYPE(VexlLogsPage, vexl_logs_page, ADW_TYPE_BIN)

static void vexl_logs_page_dispose(GObject* object) {
  auto* self = VEXL_LOGS_PAGE(object);
  if (self->refresh_timer != 0)
    g_source_remove(std::exchange(self->refresh_timer, 0));
  G_OBJECT_CLASS(vexl_logs_page_parent_class)->dispose(object);
}

static void vexl_logs_page_finalize(GObject* object) {
  delete VEXL_LOGS_PAGE(object)->agent;
  G_OBJECT_CLASS(vexl_logs_page_parent_class)->finalize(object);
}

static void vexl_logs_page_class_init(VexlLogsPageClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = vexl_logs_page_finalize;
  G_OBJECT_CLASS(klass)->dispose = vexl_logs_page_dispose;
  gtk_widget_class_set_template_from_resource(GTK_WIDGET_CLASS(klass),
                                              "/com/brevalt/BrowserAgent/ui/logs_page.ui");
}

static void vexl_logs_page_init(VexlLogsPage* self) {
  gtk_widget_init_template(GTK_WIDGET(self));
  self->agent = new vexl::dbus::AgentHandle();
}

void vexl_logs_page_wire(VexlLogsPage* self, const vexl::dbus::AgentHandle& agent) {
  if (!*self->agent)
    *self->agent = agent;
}

void vexl_logs_page_refresh(VexlLogsPage* self) {
  if (!*self->agent)
    return;
}

void vexl_logs_page_set_refresh_timer(VexlLogsPage* self, guint source_id) {
  self->refresh_timer = source_id;
}
