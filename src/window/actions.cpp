// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/actions.hpp"

#include "base/gobj.hpp"
#include "logs/page.hpp"

#include <array>
#include <string>

namespace vexl::window {
namespace {

constexpr const char* kShortcutsResource = "/com/brevalt/BrowserAgent/ui/shortcuts.ui";

void show_page(VexlWindow* window, const char* name) {
  GtkWidget* page = vexl_window_get_page(window, name);
  if (page == nullptr)
    return;
  GtkWidget* stack = gtk_widget_get_ancestor(page, ADW_TYPE_VIEW_STACK);
  adw_view_stack_set_visible_child_name(ADW_VIEW_STACK(stack), name);
}

void on_show_page(GSimpleAction*, GVariant* name, gpointer window) {
  show_page(VEXL_WINDOW(window), g_variant_get_string(name, nullptr));
}

void on_refresh_all(GSimpleAction*, GVariant*, gpointer window) {
  vexl_window_refresh_all(VEXL_WINDOW(window));
}

void on_search_logs(GSimpleAction*, GVariant*, gpointer window) {
  show_page(VEXL_WINDOW(window), "logs");
  vexl_logs_page_focus_search(VEXL_LOGS_PAGE(vexl_window_get_page(VEXL_WINDOW(window), "logs")));
}

void on_show_shortcuts(GSimpleAction*, GVariant*, gpointer window) {
  auto builder = adopt_ref(gtk_builder_new_from_resource(kShortcutsResource));
  auto* shortcuts = GTK_WINDOW(gtk_builder_get_object(builder.get(), "shortcuts_window"));
  gtk_window_set_transient_for(shortcuts, GTK_WINDOW(window));
  gtk_window_present(shortcuts);
}

void on_open_zpl(GSimpleAction*, GVariant*, gpointer window) {
  vexl_window_choose_zpl_file(VEXL_WINDOW(window));
}

void on_quit(GSimpleAction*, GVariant*, gpointer application) {
  g_application_quit(G_APPLICATION(application));
}

constexpr GActionEntry kWindowActions[] = {
    {"show-page", on_show_page, "s"},
    {"refresh-all", on_refresh_all},
    {"search-logs", on_search_logs},
    {"show-shortcuts", on_show_shortcuts},
    {"open-zpl", on_open_zpl},
};

constexpr GActionEntry kAppActions[] = {
    {"quit", on_quit},
};

struct Accels {
  const char* action;
  std::array<const char*, 3> keys; // null-terminated
};

constexpr Accels kAccels[] = {
    {"app.quit", {"<Control>q"}},
    {"window.close", {"<Control>w"}},
    {"win.refresh-all", {"<Control>r", "F5"}},
    {"win.search-logs", {"<Control>f"}},
    {"win.show-shortcuts", {"<Control>question"}},
    {"win.open-zpl", {"<Control>o"}},
};

} // namespace

void install_actions(VexlWindow* window) {
  g_action_map_add_action_entries(G_ACTION_MAP(window), kWindowActions,
                                  G_N_ELEMENTS(kWindowActions), window);
}

void install_app_actions(GtkApplication* application) {
  g_action_map_add_action_entries(G_ACTION_MAP(application), kAppActions, G_N_ELEMENTS(kAppActions),
                                  application);
  for (const auto& accels : kAccels)
    gtk_application_set_accels_for_action(application, accels.action, accels.keys.data());
  for (std::size_t i = 0; i < kPageNames.size(); ++i) {
    const std::string action = std::string("win.show-page('") + kPageNames[i] + "')";
    const std::string key = "<Alt>" + std::to_string(i + 1);
    const char* keys[] = {key.c_str(), nullptr};
    gtk_application_set_accels_for_action(application, action.c_str(), keys);
  }
}

} // namespace vexl::window
