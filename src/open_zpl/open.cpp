// SPDX-License-Identifier: GPL-3.0-or-later
#include "open_zpl/open.hpp"

#include "base/logging.hpp"
#include "compat/compat.hpp"
#include "open_zpl/logic.hpp"
#include "preview/dialog.hpp"
#include "test_prints/logic.hpp"

#include <fmt/format.h>
#include <glib/gi18n.h>

#include <iterator>
#include <memory>
#include <utility>

namespace vexl::open_zpl {
namespace {

using log::target::kTestPrints;

// As a demo's send: the same log line and the same toasts, with the job's
// title where a demo has its id and title.
void send_job(const dbus::AgentHandle& agent, const std::string& title,
              const dbus::PrinterInfo& printer, int dpi, const std::string& zpl,
              GCancellable* cancellable, std::function<void(const std::string&)> done) {
  // With no agent the send stops here and `done` is not called, so the preview gets no toast for
  // it.
  if (!agent)
    return;
  // The resolution only feeds the success toast; the agent call itself takes the printer's uid and
  // the bytes.
  const auto resolution = static_cast<std::uint32_t>(dpi);
  // The answer comes after this function has returned, so the callback keeps its own copies of the
  // uid, the title, the resolution and `done`.
  agent->print_zpl(printer.uid, zpl, cancellable,
                   [uid = printer.uid, title, resolution, done](Status sent) {
                     if (sent) {
                       done(test_prints::sent_toast(title, resolution));
                       return;
                     }
                     // A failed send is logged with the printer's uid and the job's title, then
                     // reported through `done` with the error's toast.
                     log::warn(kTestPrints, "print_zpl({}, {}): {}", uid, title,
                               log::one_line(sent.error()));
                     done(test_prints::send_failed_toast(sent.error()));
                   });
}

// The base name is in the file system's encoding; g_filename_display_name turns it into UTF-8 for
// toasts and titles. A file with no base name displays as an empty name.
std::string display_name(GFile* file) {
  GCharPtr base(g_file_get_basename(file));
  return take_string(g_filename_display_name(base ? base.get() : ""));
}

// The state of one read, passed to GIO as user data and owned by on_read once the read ends.
// `alive` only watches the widget, so a widget destroyed during the read is noticed instead of
// used.
struct Read {
  std::shared_ptr<WeakRef<GtkWidget>> alive;
  Context context;
  std::string name;
};

// Stops the read as soon as the file is past the bound: a huge file is
// never held whole.
gboolean read_more(const char*, goffset size, gpointer) {
  // GIO calls this as data arrives, with the size read so far, and returning FALSE ends the read
  // early. A 10 MB file stops soon after 4 MiB (4194304 bytes), and on_read then finds its length
  // past the same bound.
  return too_large(static_cast<std::size_t>(size)) ? FALSE : TRUE;
}

void on_read(GObject* source, GAsyncResult* result, gpointer data) {
  // Taking ownership first frees the Read on every return below.
  std::unique_ptr<Read> read(static_cast<Read*>(data));
  char* raw_contents = nullptr;
  gsize length = 0;
  GError* raw_error = nullptr;
  const bool done = g_file_load_partial_contents_finish(G_FILE(source), result, &raw_contents,
                                                        &length, nullptr, &raw_error);
  GCharPtr contents(raw_contents);
  GErrorPtr error(raw_error);
  // Cancelled means the owning widget has gone, so there is nothing to log or toast.
  if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED))
    return;
  // The log prefers the local path; a file without one is logged under its display name.
  GCharPtr path(g_file_get_path(G_FILE(source)));
  const std::string where = path ? path.get() : read->name;
  // The log lines below are written whether or not the widget still exists; only the toasts and
  // the preview need it.
  const auto parent = read->alive->lock();
  if (!done) {
    // The log gets the error with the path as context; the toast gets only GIO's message beside
    // the display name.
    const Error failure = Error(error ? error->message : "unknown error").context("read " + where);
    log::warn(kTestPrints, "open ZPL file {}: {}", where, log::one_line(failure));
    if (parent)
      read->context.toast(read_failed_toast(read->name, Error(error ? error->message : "")));
    return;
  }
  // A file longer than the bound arrives here cut short by read_more, so it is refused instead of
  // previewed in part.
  if (too_large(length)) {
    log::warn(kTestPrints, "open ZPL file {}: larger than {} bytes, not opened", where,
              kMaxJobBytes);
    if (parent)
      read->context.toast(too_large_toast(read->name));
    return;
  }
  if (length == 0) {
    if (parent)
      read->context.toast(empty_toast(read->name));
    return;
  }
  // Every refusal has been handled; a file that read well opens only if the widget is still there.
  if (!parent)
    return;
  log::info(kTestPrints, "opened ZPL file {} ({} bytes)", where, length);
  // The bytes go to the preview and the printer as they are on disk.
  open_job(parent.get(), read->context, read->name, file_stem(read->name),
           std::string(contents.get(), length));
}

} // namespace

// The preview offers the job for editing and for a choice of resolution; `title` is shown as the
// subtitle and `stem` names the offered save files.
GtkWidget* open_job(GtkWidget* parent, const Context& context, const std::string& title,
                    const std::string& stem, std::string zpl) {
  preview::PreviewSetup setup;
  setup.subtitle = title;
  setup.file_stem = stem;
  setup.editable = true;
  setup.choose_resolution = true;
  // Without a printer list the setup has no pick and no send function.
  if (context.printers)
    setup.pick = preview::PrinterPick{
        .printers = context.printers,
        .send = [agent = context.agent, title](const dbus::PrinterInfo& printer, int dpi,
                                               const std::string& job, GCancellable* cancellable,
                                               std::function<void(const std::string&)> done) {
          // `job` is the text the preview hands over, which may differ from the bytes it opened
          // with.
          send_job(agent, title, printer, dpi, job, cancellable, std::move(done));
        }};
  return preview::open_with_zpl(parent, std::move(setup), std::move(zpl));
}

// The Read passes to on_read through the user data; read_more bounds what is held in memory.
void open_file(GtkWidget* parent, const Context& context, GFile* file) {
  auto* read = new Read{std::make_shared<WeakRef<GtkWidget>>(parent), context,
                        display_name(file)};
  g_file_load_partial_contents_async(file, context.cancellable.get(), read_more, on_read, read);
}

void choose_file(GtkWidget* parent, const Context& context) {
  // The dialog is given a parent only when the widget's root is a window.
  GtkRoot* root = gtk_widget_get_root(parent);
  std::vector<std::string> patterns(std::begin(kZplPatterns), std::end(kZplPatterns));
  const std::vector<compat::FileFilter> filters = {
      {_("ZPL files"), patterns},
      {_("All files"), {"*"}},
  };
  // The dialog's answer may come after the widget is gone, so it holds only a weak reference.
  auto alive = std::make_shared<WeakRef<GtkWidget>>(parent);
  compat::open_file_dialog(GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr, _("Open ZPL File"),
                           filters, [alive, context](compat::SaveChoice choice) {
                             const auto parent = alive->lock();
                             // An answer after the owner cancelled opens nothing, as with the
                             // reads.
                             if (!parent || g_cancellable_is_cancelled(context.cancellable.get()))
                               return;
                             // A failed dialog is logged but not toasted; an outcome that is
                             // neither Failed nor Chosen does nothing.
                             if (choice.outcome == compat::SaveChoice::Outcome::Failed) {
                               log::warn(kTestPrints, "open ZPL file: {}", choice.message);
                               return;
                             }
                             if (choice.outcome == compat::SaveChoice::Outcome::Chosen)
                               open_file(parent.get(), context, choice.file.get());
                           });
}

void paste(GtkWidget* parent, const Context& context) {
  // Passed as user data, since the callback below has no captures and must convert to a plain C
  // function pointer.
  struct Paste {
    std::shared_ptr<WeakRef<GtkWidget>> alive;
    Context context;
  };
  gdk_clipboard_read_text_async(
      gtk_widget_get_clipboard(parent), context.cancellable.get(),
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Paste> paste(static_cast<Paste*>(data));
        GError* raw_error = nullptr;
        GCharPtr text(gdk_clipboard_read_text_finish(GDK_CLIPBOARD(source), result, &raw_error));
        GErrorPtr error(raw_error);
        if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED))
          return;
        const auto parent = paste->alive->lock();
        if (!parent)
          return;
        // A null or empty text is one case for the user: the clipboard held nothing to preview.
        if (!text || *text.get() == '\0') {
          paste->context.toast(clipboard_empty_toast());
          return;
        }
        // The text is copied up to its first zero byte. Unlike a file, it is read whole before the
        // bound is checked.
        std::string zpl(text.get());
        if (too_large(zpl.size())) {
          paste->context.toast(too_large_toast(pasted_title()));
          return;
        }
        // "pasted" is the stem the save dialog offers for a pasted job.
        open_job(parent.get(), paste->context, pasted_title(), "pasted", std::move(zpl));
      },
      new Paste{std::make_shared<WeakRef<GtkWidget>>(parent), context});
}

} // namespace vexl::open_zpl
