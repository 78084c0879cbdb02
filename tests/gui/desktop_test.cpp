// SPDX-License-Identifier: GPL-3.0-or-later
// The panel on the desktop: icon names that resolve on the stock theme, and
// every keyboard shortcut through the action that its accelerator names.
#include "application/application.hpp"
#include "base/gobj.hpp"
#include "harness.hpp"
#include "logs/page.hpp"

#include <adwaita.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace vexl::test {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void collect(const std::string& text, const std::regex& pattern, std::set<std::string>& into) {
  for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it)
    into.insert((*it)[1].str());
}

// Every icon name written in the templates (ui/, ui/legacy/) and the sources
// (src/): symbolic names anywhere, icon-name properties, and literal
// arguments of the *_icon_name() calls.
std::set<std::string> icon_names_in_sources() {
  static const std::regex symbolic(R"([">]([A-Za-z0-9_.-]+-symbolic)["<])");
  static const std::regex property(R"(<property name="[a-z_-]*icon[_-]name"[^>]*>([^<]+)<)");
  static const std::regex call(R"(icon_name\s*\(\s*"([^"]+)\")");
  const fs::path root(VEXL_SOURCE_DIR);
  std::set<std::string> names;
  for (const char* dir : {"ui", "src"}) {
    for (const auto& entry : fs::recursive_directory_iterator(root / dir)) {
      const auto extension = entry.path().extension();
      if (extension != ".ui" && extension != ".cpp" && extension != ".hpp")
        continue;
      const std::string text = read_file(entry.path());
      collect(text, symbolic, names);
      collect(text, property, names);
      collect(text, call, names);
    }
  }
  return names;
}

// The application's own icon is installed into hicolor, not taken from the
// theme; the install test covers it.
bool is_application_icon(const std::string& name) {
  return name.starts_with("com.brevalt.BrowserAgent");
}

TEST(Icons, EveryIconNameInTemplatesAndSourcesResolves) {
  // GTK adds the application's resource path when the application starts up.
  auto app = adopt_ref(vexl_application_new());
  const std::string icons =
      std::string(g_application_get_resource_base_path(G_APPLICATION(app.get()))) + "/icons";
  GtkIconTheme* theme = gtk_icon_theme_get_for_display(gdk_display_get_default());
  gtk_icon_theme_add_resource_path(theme, icons.c_str());

  const auto names = icon_names_in_sources();
  // The walk sees what it must: a stack page icon, a code literal, the window icon.
  for (const char* known : {"utilities-system-monitor-symbolic", "user-trash-symbolic",
                            "com.brevalt.BrowserAgent.UI", "com.brevalt.BrowserAgent"})
    EXPECT_TRUE(names.contains(known)) << known;

  for (const auto& name : names) {
    if (is_application_icon(name))
      continue;
    EXPECT_TRUE(gtk_icon_theme_has_icon(theme, name.c_str()))
        << name << " is neither in the theme \""
        << take_string(gtk_icon_theme_get_theme_name(theme)) << "\" nor under " << icons;
  }
}

// An accelerator in GTK's canonical spelling, so that "<Control>r" and
// "<Primary>r" compare equal.
std::string canonical(const char* accel) {
  guint key = 0;
  GdkModifierType mods{};
  if (!gtk_accelerator_parse(accel, &key, &mods))
    return std::string("unparsable:") + accel;
  return take_string(gtk_accelerator_name(key, mods));
}

class Shortcuts : public WindowFixture {
public:
  void SetUp() override {
    WindowFixture::SetUp();
    app_ = vexl_application_new();
  }
  void TearDown() override {
    WindowFixture::TearDown();
    g_clear_object(&app_);
  }

  // What a key press does: finds the one action the application binds to
  // `accel` and activates it, app.* on the application and the others from
  // the window.
  void press(const char* accel) {
    char** actions = gtk_application_get_actions_for_accel(GTK_APPLICATION(app_), accel);
    const guint count = g_strv_length(actions);
    const std::string detailed = count > 0 ? actions[0] : "";
    g_strfreev(actions);
    ASSERT_EQ(count, 1u) << accel;

    char* name = nullptr;
    GVariant* target = nullptr;
    ASSERT_TRUE(g_action_parse_detailed_name(detailed.c_str(), &name, &target, nullptr));
    GCharPtr owned_name(name);
    VariantPtr owned_target(target != nullptr ? g_variant_ref_sink(target) : nullptr);
    if (std::string_view(name).starts_with("app."))
      g_action_group_activate_action(G_ACTION_GROUP(app_), name + 4, target);
    else
      EXPECT_TRUE(gtk_widget_activate_action_variant(GTK_WIDGET(window_), name, target))
          << detailed;
  }

  std::string visible_page() {
    GtkWidget* stack = gtk_widget_get_ancestor(page("status"), ADW_TYPE_VIEW_STACK);
    return text_of(adw_view_stack_get_visible_child_name(ADW_VIEW_STACK(stack)));
  }

  // Every accelerator the application sets, in canonical spelling.
  std::set<std::string> application_accels() {
    std::set<std::string> accels;
    char** actions = gtk_application_list_action_descriptions(GTK_APPLICATION(app_));
    for (char** action = actions; *action != nullptr; ++action) {
      char** keys = gtk_application_get_accels_for_action(GTK_APPLICATION(app_), *action);
      for (char** key = keys; *key != nullptr; ++key)
        accels.insert(canonical(*key));
      g_strfreev(keys);
    }
    g_strfreev(actions);
    return accels;
  }

  VexlApplication* app_ = nullptr;
};

TEST_F(Shortcuts, AltDigitsShowTheSixPagesInStackOrder) {
  open_window();
  const char* const pages[] = {"status", "origins", "printers", "test_prints", "logs", "about"};
  // From the last to the first, so that every press changes the page.
  for (int i = 5; i >= 0; --i) {
    const std::string accel = "<Alt>" + std::to_string(i + 1);
    press(accel.c_str());
    EXPECT_EQ(visible_page(), pages[i]) << accel;
  }
}

TEST_F(Shortcuts, CtrlRAndF5RefreshEveryPage) {
  open_window();
  for (const char* accel : {"<Control>r", "F5"}) {
    Sim::clear_calls();
    press(accel);
    // The Status page reads the version first and the About page last, with
    // the Domains page's list in between.
    std::vector<std::string> methods;
    pump_until([&] {
      methods.clear();
      for (const auto& call : Sim::calls())
        if (call.method == "GetVersion" || call.method == "ListOrigins")
          methods.push_back(call.method);
      return methods.size() >= 3;
    });
    EXPECT_EQ(methods, (std::vector<std::string>{"GetVersion", "ListOrigins", "GetVersion"}))
        << accel;
  }
  EXPECT_EQ(visible_page(), "status");
}

TEST_F(Shortcuts, CtrlFShowsTheLogsPageWithItsSearchFieldFocused) {
  open_window();
  press("<Control>f");
  EXPECT_EQ(visible_page(), "logs");
  GObject* search =
      gtk_widget_get_template_child(page("logs"), VEXL_TYPE_LOGS_PAGE, "search_entry");
  // A search entry hands its focus on to the text field inside it.
  if (search != nullptr) {
    GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window_));
    EXPECT_TRUE(focus == GTK_WIDGET(search) || gtk_widget_is_ancestor(focus, GTK_WIDGET(search)));
  }
}

TEST_F(Shortcuts, CtrlWClosesTheWindow) {
  open_window();
  g_object_add_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
  press("<Control>w");
  EXPECT_TRUE(pump_until([this] { return window_ == nullptr; }));
}

TEST_F(Shortcuts, CtrlQuestionOpensTheShortcutsWindowWithEveryAccelerator) {
  open_window();
  press("<Control>question");
  GtkWidget* shortcuts = nullptr;
  ASSERT_TRUE(pump_until([&] {
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(toplevels) && shortcuts == nullptr; ++i) {
      auto window = adopt_ref(GTK_WINDOW(g_list_model_get_item(toplevels, i)));
      if (GTK_IS_SHORTCUTS_WINDOW(window.get()) &&
          gtk_window_get_transient_for(window.get()) == GTK_WINDOW(window_))
        shortcuts = GTK_WIDGET(window.get());
    }
    return shortcuts != nullptr;
  }));

  // The window also keeps a copy of every shortcut for its search results.
  std::set<std::string> listed;
  find_child(shortcuts, [&](GtkWidget* widget) {
    if (GTK_IS_SHORTCUTS_SHORTCUT(widget)) {
      GCharPtr accelerator;
      char* raw = nullptr;
      g_object_get(widget, "accelerator", &raw, nullptr);
      accelerator.reset(raw);
      std::istringstream keys(raw != nullptr ? raw : "");
      for (std::string key; keys >> key;)
        listed.insert(canonical(key.c_str()));
    }
    return false;
  });
  EXPECT_EQ(listed, application_accels());
  gtk_window_destroy(GTK_WINDOW(shortcuts));
}

TEST_F(Shortcuts, CtrlQQuitsTheRunningApplication) {
  vexl_application_set_agent(app_, agent_);
  struct Run {
    Shortcuts* test;
    bool timed_out = false;
  } run{this};
  // Once the first activation has built the window, press Ctrl+Q; if the
  // application is still running 10 seconds later, stop it and fail.
  g_signal_connect_after(
      app_, "activate", G_CALLBACK(+[](GApplication*, Run* run) {
        g_idle_add_once([](gpointer data) { static_cast<Run*>(data)->test->press("<Control>q"); },
                        run);
      }),
      &run);
  const guint guard = g_timeout_add_seconds(
      10,
      [](gpointer data) -> gboolean {
        auto* run = static_cast<Run*>(data);
        run->timed_out = true;
        g_application_quit(G_APPLICATION(run->test->app_));
        return G_SOURCE_REMOVE;
      },
      &run);

  EXPECT_EQ(g_application_run(G_APPLICATION(app_), 0, nullptr), 0);
  EXPECT_FALSE(run.timed_out);
  if (!run.timed_out)
    g_source_remove(guard);
  if (GtkWindow* window = vexl_application_get_main_window(app_))
    gtk_window_destroy(window);
  pump_pending();
}

} // namespace
} // namespace vexl::test
