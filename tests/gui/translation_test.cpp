// SPDX-License-Identifier: GPL-3.0-or-later
// Texts built in code reach the screen in the user's language: a toast, a
// dialog heading and a count line, from the test catalogue.
#include "harness.hpp"

#include "compat/compat.hpp"
#include "logs/page.hpp"
#include "printers/page.hpp"

#include <adwaita.h>
#include <glib/gi18n.h>
#include <glib/gstdio.h>

#include <clocale>
#include <filesystem>
#include <string>

namespace vexl::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDomain = "brevalt-browser-linux-ui";
// glibc's C.UTF-8 locale data, which Debian always installs.
constexpr const char* kCUtf8 = "/usr/lib/locale/C.utf8";

// The locale xx.UTF-8 (C.UTF-8's data under another name) with the test
// catalogue, for as long as it lives; then the locale and domain before it.
class TestLanguage {
public:
  TestLanguage() {
    char* made = g_dir_make_tmp("vexl-xx-XXXXXX", nullptr);
    dir_ = made != nullptr ? made : "";
    g_free(made);
    const fs::path messages = dir_ / "catalogues" / "xx" / "LC_MESSAGES";
    fs::create_directories(messages);
    fs::copy_file(VEXL_TEST_CATALOGUE, messages / (std::string(kDomain) + ".mo"));
    fs::create_directories(dir_ / "locales");
    fs::create_symlink(kCUtf8, dir_ / "locales" / "xx.UTF-8");

    old_locale_ = std::setlocale(LC_ALL, nullptr);
    g_setenv("LOCPATH", (dir_ / "locales").c_str(), TRUE);
    g_unsetenv("LANGUAGE");
    active_ = std::setlocale(LC_ALL, "xx.UTF-8") != nullptr;
    old_dir_ = text_of(bindtextdomain(kDomain, nullptr));
    bindtextdomain(kDomain, (dir_ / "catalogues").c_str());
    bind_textdomain_codeset(kDomain, "UTF-8");
    old_domain_ = text_of(textdomain(nullptr));
    textdomain(kDomain);
  }
  ~TestLanguage() {
    textdomain(old_domain_.c_str());
    bindtextdomain(kDomain, old_dir_.c_str());
    std::setlocale(LC_ALL, old_locale_.c_str());
    g_unsetenv("LOCPATH");
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  TestLanguage(const TestLanguage&) = delete;
  TestLanguage& operator=(const TestLanguage&) = delete;
  bool active() const { return active_; }

private:
  fs::path dir_;
  std::string old_locale_, old_dir_, old_domain_;
  bool active_ = false;
};

class TranslationTest : public WindowFixture {};

TEST_F(TranslationTest, AToastADialogHeadingAndACountLineComeFromTheCatalogue) {
  const TestLanguage language;
  ASSERT_TRUE(language.active()) << "the locale xx.UTF-8 could not be set";
  ASSERT_STREQ(_("Log copied to clipboard"), "Log copied (xx)");

  open_window();
  auto* logs = VEXL_LOGS_PAGE(page("logs"));
  vexl_logs_page_set_refresh_timer(logs, 0);
  vexl_page_refresh(VEXL_PAGE(logs));
  GtkWidget* count = find_by_id(GTK_WIDGET(logs), "count_label");
  ASSERT_NE(count, nullptr);
  // The simulated agent's seeded logs: four jobs and eight agent lines.
  EXPECT_TRUE(pump_until([&] {
    return text_of(gtk_label_get_text(GTK_LABEL(count))) == "12 entries shown (xx)";
  })) << gtk_label_get_text(GTK_LABEL(count));

  g_signal_emit_by_name(find_by_id(GTK_WIDGET(logs), "copy_button"), "clicked");
  ASSERT_FALSE(toasts_.empty());
  EXPECT_EQ(toasts_.back(), "Log copied (xx)");

  GtkWidget* diagnostics = nullptr;
  ASSERT_TRUE(pump_until([&] {
    diagnostics = find_by_type_and_text(page("printers"), GTK_TYPE_BUTTON, "Diagnostics");
    return diagnostics != nullptr;
  }));
  g_signal_emit_by_name(diagnostics, "clicked");
  ASSERT_TRUE(pump_until([] { return !compat::open_alert_dialogs().empty(); }));
  EXPECT_EQ(compat::alert_dialog_heading(compat::open_alert_dialogs().back()),
            "Zebra ZD421-203dpi · Diagnostics (xx)");
}

} // namespace
} // namespace vexl::test
