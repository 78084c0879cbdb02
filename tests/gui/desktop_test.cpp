// SPDX-License-Identifier: GPL-3.0-or-later
// The panel on the desktop: icon names that resolve on the stock theme.
#include "application/application.hpp"
#include "base/gobj.hpp"
#include "harness.hpp"

#include <adwaita.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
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

} // namespace
} // namespace vexl::test
