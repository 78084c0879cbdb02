// SPDX-License-Identifier: GPL-3.0-or-later
#include "about/page.hpp"

#include "about/logic.hpp"
#include "base/cancellable.hpp"
#include "base/display_text.hpp"
#include "base/gobj.hpp"
#include "base/i18n.hpp"
#include "base/logging.hpp"
#include "base/process.hpp"
#include "base/worker.hpp"
#include "compat/compat.hpp"
#include "config.h"
#include "page/long_text.hpp"
#include "page/page.hpp"
#include "page/waiting.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <sys/stat.h>

namespace {

// What the page has asked for and not yet heard back about; both are
// cancelled in dispose, so that no answer reaches a page that is going away.
struct PageState {
  vexl::Cancellable version; // renewed by every refresh
  vexl::Cancellable saving;  // the history path, then its copy; only dispose cancels it
  bool refreshing = false;
};

} // namespace

struct _VexlAboutPage {
  AdwBin parent_instance;

  // Template widgets
  AdwActionRow* agent_version_row;
  AdwActionRow* ui_version_row;
  AdwActionRow* downloads_row;
  AdwActionRow* protocol_row;
  GtkButton* download_logs_button;

  // Owned
  PageState* state;
};

static void vexl_about_page_page_init(VexlPageInterface* iface);

G_DEFINE_FINAL_TYPE_WITH_CODE(VexlAboutPage, vexl_about_page, ADW_TYPE_BIN,
                              G_IMPLEMENT_INTERFACE(VEXL_TYPE_PAGE, vexl_about_page_page_init))

namespace vexl {
namespace {

using compat::SaveChoice;

void toast(VexlAboutPage* self, const std::string& text) {
  page::toast(self, text);
}

// The agent's version and build options may hold '&' or '<': never markup.
void show_literally(AdwActionRow* row) {
  adw_preferences_row_set_use_markup(ADW_PREFERENCES_ROW(row), FALSE);
  page::wrap_within_lines(row);
}

void open_link(const char* address) {
  if (auto started = process::spawn_detached({"xdg-open", address}); !started)
    log::warn(log::target::kAbout, "xdg-open {}: {}", address, log::one_line(started.error()));
}

void on_downloads_activated(AdwActionRow*, gpointer) {
  open_link(VEXL_DOWNLOADS_URL);
}
void on_protocol_activated(AdwActionRow*, gpointer) {
  open_link(VEXL_PROTOCOL_URL);
}

GtkWidget* download_button(VexlAboutPage* self) {
  return GTK_WIDGET(self->download_logs_button);
}

void finish_save(VexlAboutPage* self, const std::string& source, SaveChoice choice) {
  switch (choice.outcome) {
  case SaveChoice::Outcome::Dismissed:
    return;
  case SaveChoice::Outcome::Failed:
    log::warn(log::target::kAbout, "FileDialog.save: {}", choice.message);
    toast(self, i18n::tr("Save cancelled: {}", choice.message));
    return;
  case SaveChoice::Outcome::Chosen:
    break;
  }
  if (self->state->saving.cancelled())
    return; // the window closed while its dialog was open
  const std::string destination = take_string(g_file_get_path(choice.file.get()));
  if (destination.empty()) {
    toast(self, _("Couldn't resolve destination path."));
    return;
  }
  // The copy may be large and the disk slow: it runs on a worker, the
  // button waiting meanwhile.
  page::set_waiting(download_button(self), true);
  run_in_thread<Result<std::uint64_t>>(
      self->state->saving.get(),
      [source, destination] { return about::copy_history(source, destination); },
      [self, destination](Result<std::uint64_t> copied) {
        page::set_waiting(download_button(self), false);
        if (!copied) {
          const std::string reason = copied.error().one_line();
          log::warn(log::target::kAbout, "copy zpl-history: {}", reason);
          toast(self, i18n::tr("Could not save log: {}", reason));
          return;
        }
        // TRANSLATORS: {0} is a number of bytes, {1} a file's path. The English
        // text keeps "bytes" for every number; translations take their plural forms.
        toast(self, i18n::ntr("Saved {0} bytes to {1}", "Saved {0} bytes to {1}", *copied, *copied,
                              destination));
      });
}

void choose_destination(VexlAboutPage* self, const Result<std::string>& path) {
  if (!path || path->empty()) {
    toast(self, _("Agent doesn't expose a log path (older agent?)."));
    return;
  }
  struct stat info {};
  if (::stat(path->c_str(), &info) != 0) {
    toast(self, _("No ZPL printed yet — nothing to download."));
    return;
  }
  GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(self));
  GtkWindow* parent = root != nullptr && GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr;
  // The page stays alive while its dialog is open.
  compat::save_file_dialog(parent, _("Save ZPL history"),
                           about::history_file_name(std::chrono::system_clock::now()),
                           [page = share_ref(self), source = *path](SaveChoice choice) {
                             finish_save(page.get(), source, std::move(choice));
                           });
}

void save_history(VexlAboutPage* self) {
  const dbus::AgentHandle& agent = page::agent(self);
  if (!agent || !gtk_widget_get_sensitive(download_button(self)))
    return;
  // Asked anew each time: the agent may have moved or started its file.
  page::set_waiting(download_button(self), true);
  agent->get_zpl_log_path(self->state->saving.get(), [self](Result<std::string> path) {
    page::set_waiting(download_button(self), false);
    choose_destination(self, path);
  });
}

void on_download_clicked(GtkButton*, gpointer page) {
  save_history(VEXL_ABOUT_PAGE(page));
}

} // namespace
} // namespace vexl

static void vexl_about_page_dispose(GObject* object) {
  PageState& state = *VEXL_ABOUT_PAGE(object)->state;
  state.version.cancel();
  state.saving.cancel();
  G_OBJECT_CLASS(vexl_about_page_parent_class)->dispose(object);
}

static void vexl_about_page_finalize(GObject* object) {
  delete VEXL_ABOUT_PAGE(object)->state;
  G_OBJECT_CLASS(vexl_about_page_parent_class)->finalize(object);
}

static void vexl_about_page_class_init(VexlAboutPageClass* klass) {
  auto* widget_class = GTK_WIDGET_CLASS(klass);
  G_OBJECT_CLASS(klass)->dispose = vexl_about_page_dispose;
  G_OBJECT_CLASS(klass)->finalize = vexl_about_page_finalize;

  gtk_widget_class_set_template_from_resource(widget_class,
                                              "/com/brevalt/BrowserAgent/ui/about_page.ui");
  gtk_widget_class_bind_template_child(widget_class, VexlAboutPage, agent_version_row);
  gtk_widget_class_bind_template_child(widget_class, VexlAboutPage, ui_version_row);
  gtk_widget_class_bind_template_child(widget_class, VexlAboutPage, downloads_row);
  gtk_widget_class_bind_template_child(widget_class, VexlAboutPage, protocol_row);
  gtk_widget_class_bind_template_child(widget_class, VexlAboutPage, download_logs_button);
}

static void vexl_about_page_init(VexlAboutPage* self) {
  gtk_widget_init_template(GTK_WIDGET(self));
  vexl::page::wrap_group_descriptions(GTK_WIDGET(self));
  self->state = new PageState();

  for (AdwActionRow* row :
       {self->agent_version_row, self->ui_version_row, self->downloads_row, self->protocol_row})
    vexl::show_literally(row);
  // The addresses are build options, so their subtitles are too.
  adw_action_row_set_subtitle(self->downloads_row,
                              vexl::about::without_scheme(VEXL_DOWNLOADS_URL).c_str());
  adw_action_row_set_subtitle(self->protocol_row,
                              vexl::about::without_scheme(VEXL_PROTOCOL_URL).c_str());
  adw_action_row_set_subtitle(self->ui_version_row, VEXL_VERSION);
}

static void connect_controls(VexlPage* page) {
  auto* self = VEXL_ABOUT_PAGE(page);
  g_signal_connect_object(self->downloads_row, "activated",
                          G_CALLBACK(vexl::on_downloads_activated), self, G_CONNECT_DEFAULT);
  g_signal_connect_object(self->protocol_row, "activated", G_CALLBACK(vexl::on_protocol_activated),
                          self, G_CONNECT_DEFAULT);
  g_signal_connect_object(self->download_logs_button, "clicked",
                          G_CALLBACK(vexl::on_download_clicked), self, G_CONNECT_DEFAULT);
}

static void refresh(VexlPage* page) {
  auto* self = VEXL_ABOUT_PAGE(page);
  self->state->refreshing = true;
  vexl::page::agent(self)->get_version(
      self->state->version.renew(), [self](vexl::Result<std::string> version) {
        self->state->refreshing = false;
        // Any failure means the agent isn't there for us; the row says so.
        adw_action_row_set_subtitle(
            self->agent_version_row,
            version ? vexl::text::readable_within(*version, vexl::text::kRowChars).c_str()
                    : _("(agent not running)"));
      });
}

static void vexl_about_page_page_init(VexlPageInterface* iface) {
  iface->connect_controls = connect_controls;
  iface->refresh = refresh;
}

bool vexl_about_page_is_refreshing(VexlAboutPage* self) {
  return self->state->refreshing;
}
