// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/window.hpp"

#include "about/page.hpp"
#include "base/cancellable.hpp"
#include "base/display_text.hpp"
#include "base/gobj.hpp"
#include "compat/compat.hpp"
#include "logs/page.hpp"
#include "open_zpl/open.hpp"
#include "origins/page.hpp"
#include "printer_list/printer_list.hpp"
#include "printers/page.hpp"
#include "settings/page.hpp"
#include "test_prints/page.hpp"
#include "window/actions.hpp"

#include <cstddef>
#include <cstring>
#include <memory>
#include <utility>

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
  GtkWidget* stack;

  // Owned
  vexl::dbus::AgentHandle* agent;
  VexlPrinterList* printer_list; // shared by the Printers and Test Prints pages
  guint first_refresh; // idle source; 0 once the pages are filled
  bool filled;
  // ZPL files being read for a preview; cancelled with the window.
  vexl::Cancellable* opening;
};

G_DEFINE_FINAL_TYPE(VexlWindow, vexl_window, ADW_TYPE_APPLICATION_WINDOW)

namespace {

// Where each page of vexl::window::kPageNames sits in the window, in the same
// order: wiring, refresh all and lookup by name all follow it.
constexpr std::size_t kPageOffsets[] = {
    offsetof(VexlWindow, settings_page), offsetof(VexlWindow, origins_page),
    offsetof(VexlWindow, printers_page), offsetof(VexlWindow, test_prints_page),
    offsetof(VexlWindow, logs_page),     offsetof(VexlWindow, about_page),
};
constexpr std::size_t kPageCount = std::size(kPageOffsets);
static_assert(kPageCount == vexl::window::kPageNames.size());

VexlPage* page_at(VexlWindow* self, std::size_t index) {
  auto* base = reinterpret_cast<char*>(self);
  return *reinterpret_cast<VexlPage**>(base + kPageOffsets[index]);
}

constexpr guint kLogsRefreshMs = 3000;
// Longer toasts are shortened in the middle; no real message comes close.
constexpr std::size_t kToastChars = 400;

enum { SIGNAL_TOAST_SHOWN, N_SIGNALS };
guint window_signals[N_SIGNALS];

} // namespace

static void vexl_window_dispose(GObject* object) {
  g_clear_handle_id(&VEXL_WINDOW(object)->first_refresh, g_source_remove);
  VEXL_WINDOW(object)->opening->cancel();
  g_clear_object(&VEXL_WINDOW(object)->printer_list);
  G_OBJECT_CLASS(vexl_window_parent_class)->dispose(object);
}

static void vexl_window_finalize(GObject* object) {
  delete VEXL_WINDOW(object)->agent;
  delete VEXL_WINDOW(object)->opening;
  G_OBJECT_CLASS(vexl_window_parent_class)->finalize(object);
}

static void vexl_window_class_init(VexlWindowClass* klass) {
  auto* widget_class = GTK_WIDGET_CLASS(klass);
  G_OBJECT_CLASS(klass)->dispose = vexl_window_dispose;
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
  gtk_widget_class_bind_template_child(widget_class, VexlWindow, stack);

  window_signals[SIGNAL_TOAST_SHOWN] =
      g_signal_new("toast-shown", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST, 0, nullptr, nullptr,
                   nullptr, G_TYPE_NONE, 1, G_TYPE_STRING);
}

static void vexl_window_init(VexlWindow* self) {
  gtk_widget_init_template(GTK_WIDGET(self));
  self->agent = new vexl::dbus::AgentHandle();
  self->opening = new vexl::Cancellable();
  vexl::window::install_actions(self);
}

namespace {

// A file dropped anywhere on the window opens in the preview.
gboolean on_drop(GtkDropTarget*, const GValue* value, double, double, VexlWindow* self) {
  if (!G_VALUE_HOLDS(value, GDK_TYPE_FILE_LIST))
    return FALSE;
  auto* files = static_cast<GSList*>(g_value_get_boxed(value));
  if (files == nullptr)
    return FALSE;
  // One preview per drop: a dozen files dropped at once would bury the window.
  vexl_window_open_zpl_file(self, G_FILE(files->data));
  return TRUE;
}

void add_drop_target(VexlWindow* self) {
  GtkDropTarget* target = gtk_drop_target_new(GDK_TYPE_FILE_LIST, GDK_ACTION_COPY);
  g_signal_connect_object(target, "drop", G_CALLBACK(on_drop), self, G_CONNECT_DEFAULT);
  gtk_widget_add_controller(GTK_WIDGET(self), GTK_EVENT_CONTROLLER(target));
}

vexl::open_zpl::Context open_context(VexlWindow* self) {
  auto window = std::make_shared<vexl::WeakRef<VexlWindow>>(self);
  return {.agent = *self->agent,
          .printers = vexl::share_ref(self->printer_list),
          .cancellable = vexl::share_ref(self->opening->get()),
          .toast = [window](const std::string& text) {
            if (const auto alive = window->lock())
              vexl_window_toast(alive.get(), text);
          }};
}

} // namespace

void vexl_window_open_zpl_file(VexlWindow* self, GFile* file) {
  vexl::open_zpl::open_file(GTK_WIDGET(self), open_context(self), file);
}

void vexl_window_choose_zpl_file(VexlWindow* self) {
  vexl::open_zpl::choose_file(GTK_WIDGET(self), open_context(self));
}

namespace {

void on_page_toast(VexlPage*, const char* text, VexlWindow* self) {
  vexl_window_toast(self, text);
}

void connect_page(VexlWindow* self, VexlPage* page) {
  g_signal_connect_object(page, "toast", G_CALLBACK(on_page_toast), self, G_CONNECT_DEFAULT);
}

// The timer holds the page weakly: it must not keep the page alive after the
// window is gone. The page also removes it when it is disposed.
void start_logs_timer(VexlLogsPage* logs) {
  const guint id = g_timeout_add_full(
      G_PRIORITY_DEFAULT, kLogsRefreshMs,
      [](gpointer data) -> gboolean {
        auto page = static_cast<vexl::WeakRef<VexlLogsPage>*>(data)->lock();
        if (!page)
          return G_SOURCE_REMOVE;
        vexl_page_refresh(VEXL_PAGE(page.get()));
        return G_SOURCE_CONTINUE;
      },
      new vexl::WeakRef<VexlLogsPage>(logs),
      [](gpointer data) { delete static_cast<vexl::WeakRef<VexlLogsPage>*>(data); });
  vexl_logs_page_set_refresh_timer(logs, id);
}

// The first refreshes run once the window is on screen, one page per main
// loop turn in stack order, so that the window appears as soon as a bare one
// would and stays responsive while the pages fill. Laying out the first page
// waits for that too: it costs the first window more than all else.
void fill_pages_after_first_frame(VexlWindow* self) {
  gtk_widget_set_visible(self->stack, FALSE);
  struct Fill {
    vexl::WeakRef<VexlWindow> window;
    std::size_t next = 0;
  };
  self->first_refresh = g_idle_add_full(
      G_PRIORITY_LOW,
      [](gpointer data) -> gboolean {
        auto* fill = static_cast<Fill*>(data);
        auto window = fill->window.lock();
        if (!window)
          return G_SOURCE_REMOVE;
        // The pages come in with their first refresh; the window has been
        // shown by now.
        gtk_widget_set_visible(window->stack, TRUE);
        gdk_display_flush(gtk_widget_get_display(GTK_WIDGET(window.get())));
        vexl_page_refresh(page_at(window.get(), fill->next++));
        if (fill->next < kPageCount)
          return G_SOURCE_CONTINUE;
        window->first_refresh = 0;
        window->filled = true;
        return G_SOURCE_REMOVE;
      },
      new Fill{vexl::WeakRef<VexlWindow>(self)},
      [](gpointer data) { delete static_cast<Fill*>(data); });
}

} // namespace

VexlWindow* vexl_window_new(GtkApplication* application, const vexl::dbus::AgentHandle& agent) {
  auto* self = VEXL_WINDOW(g_object_new(VEXL_TYPE_WINDOW, "application", application, nullptr));
  *self->agent = agent;
  // One list of printers for both pages that show them: refreshing both asks
  // the agent once.
  self->printer_list = vexl_printer_list_new(agent);
  vexl_printers_page_set_printer_list(self->printers_page, self->printer_list);
  vexl_test_prints_page_set_printer_list(self->test_prints_page, self->printer_list);
  for (std::size_t i = 0; i < kPageCount; ++i) {
    VexlPage* page = page_at(self, i);
    vexl_page_wire(page, agent);
    connect_page(self, page);
  }
  start_logs_timer(self->logs_page);
  add_drop_target(self);
  fill_pages_after_first_frame(self);
  return self;
}

bool vexl_window_is_filled(VexlWindow* self) {
  return self->filled && !vexl_printer_list_is_listing(self->printer_list);
}

void vexl_window_toast(VexlWindow* self, const std::string& text) {
  // Toasts quote the agent's and the user's texts: nothing in them may hide
  // or reorder what the user reads, and a huge one must not stall the window.
  const std::string shown = vexl::text::readable(vexl::text::shorten_middle(text, kToastChars));
  adw_toast_overlay_add_toast(self->toast_overlay, vexl::compat::toast_new_literal(shown));
  g_signal_emit(self, window_signals[SIGNAL_TOAST_SHOWN], 0, shown.c_str());
}

void vexl_window_refresh_all(VexlWindow* self) {
  for (std::size_t i = 0; i < kPageCount; ++i)
    vexl_page_refresh(page_at(self, i));
}

GtkWidget* vexl_window_get_page(VexlWindow* self, const char* name) {
  for (std::size_t i = 0; i < kPageCount; ++i)
    if (std::strcmp(vexl::window::kPageNames[i], name) == 0)
      return GTK_WIDGET(page_at(self, i));
  return nullptr;
}
