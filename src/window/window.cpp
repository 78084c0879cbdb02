// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/window.hpp"

#include "about/page.hpp"
#include "compat/compat.hpp"
#include "logs/page.hpp"
#include "origins/page.hpp"
#include "printers/page.hpp"
#include "settings/page.hpp"
#include "test_prints/page.hpp"

#include <cstring>

struct _VexlWindow {
  AdwApplicationWindow parent_instance;

  // Template widgets
  AdwToastOverlay* toast_overlay;
  VexlSettingsPage* settings_page;
  VexlOriginsPage* origins_page;
  VexlPrintersPage* printers_page;
  VexlTestPrintsPage* test_prints_page;
  VexlLogsPage* logs_page;
  VexlAboutPage* about_page;

  // Owned
  vexl::dbus::AgentHandle* agent;
};

G_DEFINE_FINAL_TYPE(VexlWindow, vexl_window, ADW_TYPE_APPLICATION_WINDOW)

enum { SIGNAL_TOAST_SHOWN, N_SIGNALS };
static guint window_signals[N_SIGNALS];

static void vexl_window_finalize(GObject* object) {
  delete VEXL_WINDOW(object)->agent;
  G_OBJECT_CLASS(vexl_window_parent_class)->finalize(object);
}

static void vexl_window_class_init(VexlWindowClass* klass) {
  auto* widget_class = GTK_WIDGET_CLASS(klass);
  G_OBJECT_CLASS(klass)->finalize = vexl_window_finalize;

  // The template instantiates the pages and the stand-in rows.
  vexl::compat::ensure_types();
  g_type_ensure(VEXL_TYPE_SETTINGS_PAGE);
  g_type_ensure(VEXL_TYPE_ORIGINS_PAGE);
  g_type_ensure(VEXL_TYPE_PRINTERS_PAGE);
  g_type_ensure(VEXL_TYPE_TEST_PRINTS_PAGE);
  g_type_ensure(VEXL_TYPE_LOGS_PAGE);
  g_type_ensure(VEXL_TYPE_ABOUT_PAGE);

  gtk_widget_class_set_template_from_resource(widget_class,
                                              "/com/brevalt/BrowserAgent/ui/window.ui");
  gtk_widget_class_bind_template_child(widget_class, VexlWindow, toast_overlay);
  gtk_widget_class_bind_template_child(widget_class, VexlWindow, settings_page);
  gtk_widget_class_bind_template_child(widget_class, VexlWindow, origins_page);
  gtk_widget_class_bind_template_child(widget_class, VexlWindow, printers_page);
  gtk_widget_class_bind_template_child(widget_class, VexlWindow, test_prints_page);
  gtk_widget_class_bind_template_child(widget_class, VexlWindow, logs_page);
  gtk_widget_class_bind_template_child(widget_class, VexlWindow, about_page);

  window_signals[SIGNAL_TOAST_SHOWN] =
      g_signal_new("toast-shown", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST, 0, nullptr, nullptr,
                   nullptr, G_TYPE_NONE, 1, G_TYPE_STRING);
}

static void vexl_window_init(VexlWindow* self) {
  gtk_widget_init_template(GTK_WIDGET(self));
  self->agent = new vexl::dbus::AgentHandle();
}

namespace {

constexpr guint kLogsRefreshMs = 3000;

void start_logs_timer(VexlLogsPage* logs) {
  const guint id = g_timeout_add_full(
      G_PRIORITY_DEFAULT, kLogsRefreshMs,
      [](gpointer page) -> gboolean {
        vexl_logs_page_refresh(VEXL_LOGS_PAGE(page));
        return G_SOURCE_CONTINUE;
      },
      g_object_ref(logs), g_object_unref);
  vexl_logs_page_set_refresh_timer(logs, id);
}

} // namespace

VexlWindow* vexl_window_new(GtkApplication* application, const vexl::dbus::AgentHandle& agent) {
  auto* self = VEXL_WINDOW(g_object_new(VEXL_TYPE_WINDOW, "application", application, nullptr));
  *self->agent = agent;

  // Each page is wired, then refreshed, in stack order.
  vexl_settings_page_wire(self->settings_page, agent);
  vexl_settings_page_refresh(self->settings_page);
  vexl_origins_page_wire(self->origins_page, agent);
  vexl_origins_page_refresh(self->origins_page);
  vexl_printers_page_wire(self->printers_page, agent);
  vexl_printers_page_refresh(self->printers_page);
  vexl_test_prints_page_wire(self->test_prints_page, agent);
  vexl_test_prints_page_refresh(self->test_prints_page);
  vexl_logs_page_wire(self->logs_page, agent);
  start_logs_timer(self->logs_page);
  vexl_logs_page_refresh(self->logs_page);
  vexl_about_page_wire(self->about_page, agent);
  vexl_about_page_refresh(self->about_page);
  return self;
}

void vexl_window_toast(VexlWindow* self, const std::string& text) {
  adw_toast_overlay_add_toast(self->toast_overlay, vexl::compat::toast_new_literal(text));
  g_signal_emit(self, window_signals[SIGNAL_TOAST_SHOWN], 0, text.c_str());
}

void vexl_window_refresh_all(VexlWindow* self) {
  vexl_settings_page_refresh(self->settings_page);
  vexl_origins_page_refresh(self->origins_page);
  vexl_printers_page_refresh(self->printers_page);
  vexl_test_prints_page_refresh(self->test_prints_page);
  vexl_logs_page_refresh(self->logs_page);
  vexl_about_page_refresh(self->about_page);
}

GtkWidget* vexl_window_get_page(VexlWindow* self, const char* name) {
  const std::pair<const char*, gpointer> pages[] = {
      {"status", self->settings_page},   {"origins", self->origins_page},
      {"printers", self->printers_page}, {"test_prints", self->test_prints_page},
      {"logs", self->logs_page},         {"about", self->about_page}};
  for (const auto& [page_name, page] : pages)
    if (std::strcmp(page_name, name) == 0)
      return GTK_WIDGET(page);
  return nullptr;
}

namespace vexl::window {

namespace {
VexlWindow* main_window_of(GtkWidget* page) {
  GtkRoot* root = gtk_widget_get_root(page);
  return root != nullptr && VEXL_IS_WINDOW(root) ? VEXL_WINDOW(root) : nullptr;
}
} // namespace

bool toast(GtkWidget* page, const std::string& text) {
  VexlWindow* window = main_window_of(page);
  if (window == nullptr)
    return false;
  vexl_window_toast(window, text);
  return true;
}

bool refresh_all(GtkWidget* page) {
  VexlWindow* window = main_window_of(page);
  if (window == nullptr)
    return false;
  vexl_window_refresh_all(window);
  return true;
}

} // namespace vexl::window
