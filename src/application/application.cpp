// SPDX-License-Identifier: GPL-3.0-or-later
#include "application/application.hpp"

#include "window/actions.hpp"
#include "window/window.hpp"

struct _VexlApplication {
  AdwApplication parent_instance;

  // Owned
  vexl::dbus::AgentHandle* agent;
  VexlWindow* window; // a strong reference, set on first activation
};

G_DEFINE_FINAL_TYPE(VexlApplication, vexl_application, ADW_TYPE_APPLICATION)

static void vexl_application_activate(GApplication* application) {
  auto* self = VEXL_APPLICATION(application);
  G_APPLICATION_CLASS(vexl_application_parent_class)->activate(application);
  if (self->window == nullptr) {
    self->window = vexl_window_new(GTK_APPLICATION(self), *self->agent);
    g_object_ref(self->window);
  }
  gtk_window_present(GTK_WINDOW(self->window));
}

static void vexl_application_finalize(GObject* object) {
  auto* self = VEXL_APPLICATION(object);
  g_clear_object(&self->window);
  delete self->agent;
  G_OBJECT_CLASS(vexl_application_parent_class)->finalize(object);
}

static void vexl_application_class_init(VexlApplicationClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = vexl_application_finalize;
  G_APPLICATION_CLASS(klass)->activate = vexl_application_activate;
}

static void vexl_application_init(VexlApplication* self) {
  self->agent = new vexl::dbus::AgentHandle();
  vexl::window::install_app_actions(GTK_APPLICATION(self));
}

VexlApplication* vexl_application_new() {
  return VEXL_APPLICATION(g_object_new(VEXL_TYPE_APPLICATION, "application-id", kApplicationId,
                                       "flags", G_APPLICATION_DEFAULT_FLAGS, "resource-base-path",
                                       "/com/brevalt/BrowserAgent", nullptr));
}

void vexl_application_set_agent(VexlApplication* self, const vexl::dbus::AgentHandle& agent) {
  *self->agent = agent;
}

const vexl::dbus::AgentHandle& vexl_application_get_agent(VexlApplication* self) {
  return *self->agent;
}

GtkWindow* vexl_application_get_main_window(VexlApplication* self) {
  return self->window != nullptr ? GTK_WINDOW(self->window) : nullptr;
}
