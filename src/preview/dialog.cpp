// SPDX-License-Identifier: GPL-3.0-or-later
#include "preview/dialog.hpp"

#include "base/cancellable.hpp"
#include "base/display_text.hpp"
#include "base/gobj.hpp"
#include "base/i18n.hpp"
#include "base/logging.hpp"
#include "base/worker.hpp"
#include "compat/compat.hpp"
#include "dims/dims.hpp"
#include "page/waiting.hpp"
#include "preview/cut_paintable.hpp"
#include "preview/editor.hpp"
#include "preview/images.hpp"
#include "preview/logic.hpp"
#include "preview/previewer.hpp"

#include <adwaita.h>
#include <fmt/format.h>
#include <glib/gi18n.h>

#include <cstdint>
#include <iterator>
#include <memory>
#include <utility>

namespace vexl::preview {
namespace {

// How much of an error text the window shows; the log has all of it.
constexpr std::size_t kErrorChars = 2000;

using log::target::kPreview;

// The State hangs on the content widget under this key; state_of dereferences it unchecked, so it
// is only called on a widget returned by open.
constexpr const char* kStateKey = "vexl-preview-state";

// Everything the window shows and knows; owned by its content widget.
struct State {
  // The caller's setup, with its dpi normalised by open; the printer choice and resolution update
  // its media and options.
  PreviewSetup setup;
  // Empty until show_zpl; the render, save-ZPL and send paths return early while it is empty.
  std::optional<std::string> zpl;
  // The last job drawn successfully; `index` is the label shown from its list.
  JobPtr job;
  std::size_t index = 0;
  // Raised by every render asked for; older results are dropped.
  std::uint64_t serial = 0;
  // The PNGs and ZPL files being written, the sends and the clipboard
  // reads; cancelled when the window goes, so that no outcome reaches it
  // afterwards.
  Cancellable saves;
  // The editor's redraw waits for the typing to pause.
  guint redraw_timer = 0;
  // Set around the buffer fill in load_editor so that on_text_changed does not schedule a redraw
  // of text the window loaded itself.
  bool loading_text = false; // the window itself fills the editor
  // The printers offered, by uid, in the order of the printer choice.
  std::vector<std::string> printer_uids;

  // Borrowed: they live as long as the window.
  GtkStack* stack = nullptr; // "fetching", "drawing", "failed", "shown"
  AdwStatusPage* failed = nullptr;
  GtkStack* zoom = nullptr; // "fit", "actual"
  GtkPicture* fit_picture = nullptr;
  GtkPicture* actual_picture = nullptr;
  GtkLabel* position = nullptr;
  GtkLabel* size = nullptr;
  GtkLabel* not_shown = nullptr;
  GtkLabel* cut = nullptr;
  GtkLabel* not_editable = nullptr;
  // Made by beside_editor only when the setup is editable; code that uses it first checks its
  // buffer for null.
  Editor editor;
  GtkDropDown* printer_choice = nullptr;
  GtkDropDown* resolution = nullptr;
  GtkWidget* save_zpl = nullptr;
  GtkWidget* fit_button = nullptr;
  GtkWidget* actual_button = nullptr;
  GtkWidget* previous = nullptr;
  GtkWidget* next = nullptr;
  GtkWidget* save = nullptr;
  // Null, the picked-printer send button, or the setup's own send button, depending on the setup.
  GtkWidget* send = nullptr;
  AdwToastOverlay* toasts = nullptr;
};

State& state_of(GtkWidget* preview) {
  return *static_cast<State*>(g_object_get_data(G_OBJECT(preview), kStateKey));
}

// gtk_label_new sets plain text, so ZPL-derived text shows literally; WORD_CHAR lets long tokens
// without spaces break mid-word.
GtkWidget* plain_label(const std::string& text, std::initializer_list<const char*> classes) {
  GtkWidget* label = gtk_label_new(text.c_str()); // never markup
  for (const char* css_class : classes)
    gtk_widget_add_css_class(label, css_class);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_label_set_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
  return label;
}

GtkWidget* named(GtkWidget* widget, const char* name) {
  gtk_widget_set_name(widget, name);
  return widget;
}

// An icon-only button has no visible text, so its tooltip doubles as the accessible label.
GtkWidget* icon_button(const char* icon, const char* tooltip, const char* name, bool toggle) {
  GtkWidget* button = toggle ? gtk_toggle_button_new() : gtk_button_new();
  gtk_button_set_icon_name(GTK_BUTTON(button), icon);
  gtk_widget_set_tooltip_text(button, tooltip);
  gtk_accessible_update_property(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_PROPERTY_LABEL, tooltip,
                                 -1);
  return named(button, name);
}

void toast(State& state, const std::string& text) {
  adw_toast_overlay_add_toast(state.toasts, compat::toast_new_literal(text));
}

// --- Showing a label

void show_label(State& state, std::size_t index) {
  // Requires a job whose label list has an entry at `index`; every caller checks this.
  const LabelImage& label = state.job->labels[index];
  state.index = index;
  // The texture wraps the label's pixel rows with its own stride.
  auto texture =
      adopt_ref(gdk_memory_texture_new(label.width, label.height, GDK_MEMORY_DEFAULT,
                                       label.pixels.get(), static_cast<gsize>(label.stride)));
  // What the printer cuts is dimmed behind its edge.
  const PrinterMedia& media = state.setup.media;
  // Known media get the cut paintable with dimmed margins; otherwise the plain texture is shown.
  auto shown = media.known() ? adopt_ref(vexl_cut_paintable_new(GDK_PAINTABLE(texture.get()),
                                                                label.width, label.height, media))
                             : share_ref(GDK_PAINTABLE(texture.get()));
  // Both zoom views share one paintable, so switching zoom draws nothing new.
  gtk_picture_set_paintable(state.fit_picture, shown.get());
  gtk_picture_set_alternative_text(state.fit_picture, _(kCaption));
  gtk_picture_set_alternative_text(state.actual_picture, _(kCaption));
  gtk_picture_set_paintable(state.actual_picture, shown.get());
  // An empty cut line means no printed field is cut; its label is then hidden.
  const std::string cut = cut_line(cut_fields(label.fields, media), media, state.job->dpi);
  gtk_label_set_text(state.cut, cut.c_str());
  gtk_widget_set_visible(GTK_WIDGET(state.cut), !cut.empty());
  // Marks in the editor the first ZPL line whose content is not shown in this label.
  if (state.editor.buffer != nullptr && state.zpl)
    mark_line(state.editor, first_not_shown_line(*state.zpl, label.not_shown));

  const std::size_t count = state.job->labels.size();
  const std::string position = position_line(index, count);
  gtk_label_set_text(state.position, position.c_str());
  gtk_widget_set_visible(GTK_WIDGET(state.position), !position.empty());
  gtk_label_set_text(state.size, size_line(label.width, label.height, state.job->dpi).c_str());
  gtk_label_set_text(state.not_shown, text::readable(not_shown_line(label.not_shown)).c_str());
  // Example: with three labels at index 2, both arrows show, Previous is sensitive and Next is
  // not; with one label both are hidden.
  gtk_widget_set_visible(state.previous, count > 1);
  gtk_widget_set_visible(state.next, count > 1);
  gtk_widget_set_sensitive(state.previous, index > 0);
  gtk_widget_set_sensitive(state.next, index + 1 < count);
  gtk_widget_set_sensitive(state.save, TRUE);
  gtk_stack_set_visible_child_name(state.stack, "shown");
}

// The description is markup; callers pass escaped text.
void show_failed(State& state, const std::string& heading, const std::string& detail) {
  adw_status_page_set_title(state.failed, heading.c_str());
  adw_status_page_set_description(state.failed, detail.c_str());
  gtk_widget_set_sensitive(state.save, FALSE);
  gtk_stack_set_visible_child_name(state.stack, "failed");
}

void apply_render(State& state, const Result<JobPtr>& result) {
  // The log gets the whole error; the window shows at most kErrorChars of it, escaped for the
  // status page's markup.
  if (!result) {
    log::warn(kPreview, "render label preview: {}", log::one_line(result.error()));
    // AdwStatusPage takes markup in its description: escape the error text.
    show_failed(state, _("Couldn't draw the label"),
                take_string(g_markup_escape_text(
                    text::readable_within(result.error().one_line(), kErrorChars).c_str(), -1)));
    return;
  }
  state.job = *result;
  // A job that drew but holds no labels is shown as a failure with its own heading.
  if (state.job->labels.empty()) {
    show_failed(state, _("Nothing to show"), take_string(g_markup_escape_text(_(kEmptyJob), -1)));
    return;
  }
  show_label(state, 0);
}

void request_render(GtkWidget* preview) {
  State& state = state_of(preview);
  if (!state.zpl)
    return;
  // Each request takes a new serial and its callback applies only if that serial is still the
  // latest. Example: requests 5 and 6 are in flight and 5 answers last; 5 ≠ 6, so its result is
  // dropped.
  const std::uint64_t serial = ++state.serial;
  // While the user edits, the last label stays until the new one is drawn.
  if (!state.job || state.editor.buffer == nullptr) {
    gtk_widget_set_sensitive(state.save, FALSE);
    gtk_stack_set_visible_child_name(state.stack, "drawing");
  }
  // A weak reference, so a result that arrives after the window closed finds nothing and returns.
  auto alive = std::make_shared<WeakRef<GtkWidget>>(preview);
  previewer().request(*state.zpl, state.setup.options,
                      [alive, serial](const Result<JobPtr>& result) {
                        const auto preview = alive->lock();
                        if (!preview)
                          return; // the window closed first
                        State& state = state_of(preview.get());
                        if (serial == state.serial)
                          apply_render(state, result);
                      });
}

// --- Controls

void on_zoom_toggled(GtkToggleButton* button, GtkWidget* preview) {
  // Both grouped toggles emit "toggled"; the one going inactive is ignored, so only the newly
  // active one switches the stack.
  if (!gtk_toggle_button_get_active(button))
    return;
  State& state = state_of(preview);
  const bool actual = GTK_WIDGET(button) == state.actual_button;
  gtk_stack_set_visible_child_name(state.zoom, actual ? "actual" : "fit");
}

void on_previous(GtkButton*, GtkWidget* preview) {
  State& state = state_of(preview);
  if (state.job && state.index > 0)
    show_label(state, state.index - 1);
}

void on_next(GtkButton*, GtkWidget* preview) {
  State& state = state_of(preview);
  if (state.job && state.index + 1 < state.job->labels.size())
    show_label(state, state.index + 1);
}

void on_resolution(GtkDropDown* dropdown, GParamSpec*, GtkWidget* preview) {
  const guint position = gtk_drop_down_get_selected(dropdown);
  // Positions index kResolutions, so the dropdown's entries must keep its order; an out-of-range
  // selection, such as an invalid position, changes nothing.
  if (position >= std::size(kResolutions))
    return;
  state_of(preview).setup.options.dpi = kResolutions[position];
  request_render(preview);
}

// --- Editing the job

void on_text_changed(GtkTextBuffer*, GtkWidget* preview) {
  State& state = state_of(preview);
  if (state.loading_text)
    return;
  // Each change restarts the timer, so a redraw follows only after kRedrawDelay passes with no
  // typing.
  g_clear_handle_id(&state.redraw_timer, g_source_remove);
  // The timer dies with the window (its destroy handler removes it), so a
  // plain pointer is safe here.
  state.redraw_timer = g_timeout_add(
      static_cast<guint>(kRedrawDelay.count()),
      [](gpointer data) -> gboolean {
        auto* preview = static_cast<GtkWidget*>(data);
        State& state = state_of(preview);
        // Zeroed first, so the destroy handler will not remove a source that has already finished.
        state.redraw_timer = 0;
        // The job follows the editor only here, so `zpl` lags the typing until the pause.
        state.zpl = buffer_text(state.editor.buffer);
        request_render(preview);
        return G_SOURCE_REMOVE;
      },
      preview);
}

// Fills the editor with the job, or says why it cannot be edited.
void load_editor(State& state) {
  if (state.editor.buffer == nullptr || !state.zpl)
    return;
  // A job that is not UTF-8 text hides the editor and shows the note instead; `zpl` keeps the
  // bytes as they are.
  const bool text = editable_as_text(*state.zpl);
  gtk_widget_set_visible(state.editor.root, text);
  gtk_widget_set_visible(GTK_WIDGET(state.not_editable), !text);
  if (!text)
    return;
  // The flag brackets the fill so that the "changed" signal it raises schedules no redraw.
  state.loading_text = true;
  gtk_text_buffer_set_text(state.editor.buffer, state.zpl->data(),
                           static_cast<int>(state.zpl->size()));
  state.loading_text = false;
}

// Ctrl+V outside the editor: the clipboard's ZPL takes the job's place, as
// if typed over it; the user's edits before it can be undone in the editor.
void paste_job(GtkWidget* preview) {
  State& state = state_of(preview);
  // Only an editable window can paste, since the pasted text goes into the editor.
  if (state.editor.buffer == nullptr)
    return;
  auto alive = std::make_shared<WeakRef<GtkWidget>>(preview);
  // Read under the window's cancellable, so a closed window cancels the read.
  gdk_clipboard_read_text_async(
      gtk_widget_get_clipboard(preview), state.saves.get(),
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // Takes over the heap copy of `alive`, freeing it on every return path.
        std::unique_ptr<std::shared_ptr<WeakRef<GtkWidget>>> alive(
            static_cast<std::shared_ptr<WeakRef<GtkWidget>>*>(data));
        GError* raw_error = nullptr;
        GCharPtr text(gdk_clipboard_read_text_finish(GDK_CLIPBOARD(source), result, &raw_error));
        GErrorPtr error(raw_error);
        // Cancellation means the window went; nothing is reported.
        if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED))
          return;
        const auto preview = (*alive)->lock();
        if (!preview)
          return;
        State& state = state_of(preview.get());
        // A failed read and an empty clipboard both get the same toast.
        if (!text || *text.get() == '\0') {
          toast(state, _("The clipboard holds no text to preview."));
          return;
        }
        // With `loading_text` clear, this raises on_text_changed, so a paste redraws like typing
        // and can be undone in the editor.
        gtk_text_buffer_set_text(state.editor.buffer, text.get(), -1);
      },
      new std::shared_ptr<WeakRef<GtkWidget>>(alive));
}

// --- Saving the ZPL

void finish_zpl_save(const std::shared_ptr<WeakRef<GtkWidget>>& alive, const std::string& path,
                     const Status& saved) {
  // The outcome is logged even if the window has gone; the toast only goes to a window that still
  // exists.
  if (!saved)
    log::error(kPreview, "save ZPL to {}: {}", path, saved.error());
  else
    log::info(kPreview, "saved ZPL to {}", path);
  const auto preview = alive->lock();
  if (!preview)
    return;
  // The toast names only the file's base name; a dialog failure passes an empty path.
  const std::string name = take_string(g_path_get_basename(path.c_str()));
  toast(state_of(preview.get()),
        saved
            // TRANSLATORS: {0} is the name of the file the ZPL was saved to.
            ? i18n::tr("Saved {0}", name)
            // TRANSLATORS: {0} is why the file could not be written.
            : i18n::tr("Couldn't save the ZPL: {0}", saved.error().one_line()));
}

void write_zpl(const std::shared_ptr<WeakRef<GtkWidget>>& alive, GFile* file, std::string zpl) {
  const auto preview = alive->lock();
  if (!preview)
    return;
  GCharPtr path(g_file_get_path(file));
  // The bytes live on the heap because GIO reads them until the write ends; the callback frees
  // them.
  auto* bytes = new std::string(std::move(zpl));
  struct Write {
    std::shared_ptr<WeakRef<GtkWidget>> alive;
    std::string path;
    std::string* bytes;
  };
  // Written in place only once whole: GIO writes a temporary file and
  // renames it over the old one.
  g_file_replace_contents_async(
      file, bytes->data(), bytes->size(), nullptr, FALSE, G_FILE_CREATE_NONE,
      state_of(preview.get()).saves.get(),
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // Both unique_ptrs free the request and its bytes on every path out of the callback.
        std::unique_ptr<Write> write(static_cast<Write*>(data));
        std::unique_ptr<std::string> bytes(write->bytes);
        GError* raw_error = nullptr;
        const bool done =
            g_file_replace_contents_finish(G_FILE(source), result, nullptr, &raw_error);
        GErrorPtr error(raw_error);
        if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED))
          return;
        // A failure without a GError still reports, with a generic message.
        finish_zpl_save(write->alive, write->path,
                        done ? Status{} : fail(error ? error->message : "unknown error"));
      },
      new Write{alive, path ? path.get() : "", bytes});
}

void on_save_zpl(GtkButton*, GtkWidget* preview) {
  State& state = state_of(preview);
  if (!state.zpl)
    return;
  // The lambda captures the job as it is at the click; later edits are not written.
  auto alive = std::make_shared<WeakRef<GtkWidget>>(preview);
  GtkRoot* root = gtk_widget_get_root(preview);
  std::string name = png_file_name(state.setup.file_stem, 0, 1);
  // The last four characters of the PNG name are replaced by ".zpl", so a name ending in ".png"
  // keeps its stem.
  name.replace(name.size() - 4, 4, ".zpl");
  // Without a window root the dialog opens without a parent.
  compat::save_file_dialog(GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr, _("Save ZPL"), name,
                           [alive, zpl = *state.zpl](compat::SaveChoice choice) mutable {
                             switch (choice.outcome) {
                             case compat::SaveChoice::Outcome::Dismissed:
                               return;
                             case compat::SaveChoice::Outcome::Failed:
                               finish_zpl_save(alive, "", fail(choice.message));
                               return;
                             case compat::SaveChoice::Outcome::Chosen:
                               write_zpl(alive, choice.file.get(), std::move(zpl));
                             }
                           });
}

// --- Picking the printer

VexlPrinterItem* picked_item(State& state) {
  // Returns a borrowed pointer: the list keeps the item after the local reference drops.
  if (!state.setup.pick || state.printer_choice == nullptr)
    return nullptr;
  const guint position = gtk_drop_down_get_selected(state.printer_choice);
  if (position >= state.printer_uids.size())
    return nullptr;
  auto* list = G_LIST_MODEL(state.setup.pick->printers.get());
  // Matched by uid rather than position, so a list that changed since the choice was filled cannot
  // yield a different printer.
  for (guint i = 0; i < g_list_model_get_n_items(list); ++i) {
    auto item = adopt_ref(static_cast<VexlPrinterItem*>(g_list_model_get_item(list, i)));
    if (vexl_printer_item_get_info(item.get()).uid == state.printer_uids[position])
      return item.get(); // the list holds it
  }
  return nullptr;
}

// The picked printer's media and resolution, once its record is in.
void follow_picked_printer(GtkWidget* preview) {
  State& state = state_of(preview);
  VexlPrinterItem* item = picked_item(state);
  const dims::PrinterDims* record = item != nullptr ? vexl_printer_item_get_dims(item) : nullptr;
  PrinterMedia media;
  if (record != nullptr) {
    // A value of 0 means the record does not know it and becomes nullopt; larger values are capped
    // at 1,000,000 dots.
    const auto dots = [](std::uint32_t value) -> std::optional<int> {
      if (value == 0)
        return std::nullopt;
      return static_cast<int>(std::min<std::uint32_t>(value, 1'000'000));
    };
    media = {dots(record->print_width), dots(record->label_length)};
  }
  // Compared before the new media overwrite the old.
  const bool media_changed = media != state.setup.media;
  state.setup.media = media;
  // The render options carry the same limits as the media drawn over the label.
  state.setup.options.print_width = media.print_width;
  state.setup.options.label_length = media.label_length;
  // Send needs a picked printer and a job, and stays off while a send is in progress.
  if (state.send != nullptr)
    gtk_widget_set_sensitive(state.send,
                             item != nullptr && state.zpl && !page::is_waiting(state.send));
  // A detected resolution is taken once; the user's choice stays after.
  if (record != nullptr && record->dpi != 0 && state.resolution != nullptr) {
    // A detected dpi is first mapped to a supported value, then to its dropdown position.
    const auto position = static_cast<guint>(resolution_position(supported_dpi(record->dpi)));
    if (position != gtk_drop_down_get_selected(state.resolution)) {
      // Changing the selection runs on_resolution, which renders with the media set above, so
      // returning here avoids a second render.
      gtk_drop_down_set_selected(state.resolution, position); // redraws
      return;
    }
  }
  if (media_changed)
    request_render(preview);
}

void fill_printer_choice(GtkWidget* preview) {
  State& state = state_of(preview);
  // The uid picked before the refill, so the same printer stays picked if it is still listed;
  // otherwise the first entry is picked.
  std::string previous;
  const guint at = gtk_drop_down_get_selected(state.printer_choice);
  if (at < state.printer_uids.size())
    previous = state.printer_uids[at];
  auto* list = G_LIST_MODEL(state.setup.pick->printers.get());
  // A new name list replaces the model each time, in the list's order, with `printer_uids` rebuilt
  // beside it.
  auto names = adopt_ref(gtk_string_list_new(nullptr));
  state.printer_uids.clear();
  guint keep = 0;
  for (guint i = 0; i < g_list_model_get_n_items(list); ++i) {
    auto item = adopt_ref(static_cast<VexlPrinterItem*>(g_list_model_get_item(list, i)));
    const auto& info = vexl_printer_item_get_info(item.get());
    if (info.uid == previous)
      keep = i;
    gtk_string_list_append(names.get(), dims::shown(info).name.c_str());
    state.printer_uids.push_back(info.uid);
  }
  gtk_drop_down_set_model(state.printer_choice, G_LIST_MODEL(names.get()));
  // With no printers the choice is insensitive and nothing is selected.
  gtk_widget_set_sensitive(GTK_WIDGET(state.printer_choice), !state.printer_uids.empty());
  if (!state.printer_uids.empty())
    gtk_drop_down_set_selected(state.printer_choice, keep);
  // Called even when the selection did not change, since the records may have.
  follow_picked_printer(preview);
}

void on_printers_refreshed(VexlPrinterList*, GtkWidget* preview) {
  fill_printer_choice(preview);
}

void on_record_changed(VexlPrinterList*, VexlPrinterItem* item, GtkWidget* preview) {
  // Changes to records other than the picked printer's are ignored.
  if (picked_item(state_of(preview)) == item)
    follow_picked_printer(preview);
}

void on_printer_picked(GtkDropDown*, GParamSpec*, GtkWidget* preview) {
  follow_picked_printer(preview);
}

void on_send_to_picked(GtkButton* button, GtkWidget* preview) {
  State& state = state_of(preview);
  VexlPrinterItem* item = picked_item(state);
  if (!state.zpl || item == nullptr || !state.setup.pick)
    return;
  // Typing not yet drawn is sent too: the job is what the editor shows.
  if (state.editor.buffer != nullptr && gtk_widget_get_visible(state.editor.root))
    state.zpl = buffer_text(state.editor.buffer);
  // False when a send is already in progress, so a second click sends nothing.
  if (!page::start_waiting(GTK_WIDGET(button)))
    return;
  auto alive = std::make_shared<WeakRef<GtkWidget>>(preview);
  // The outcome text from the send becomes the toast; the button is restored first.
  state.setup.pick->send(vexl_printer_item_get_info(item), state.setup.options.dpi, *state.zpl,
                         state.saves.get(), [alive](const std::string& outcome) {
                           const auto preview = alive->lock();
                           if (!preview)
                             return;
                           State& state = state_of(preview.get());
                           page::stop_waiting(state.send);
                           toast(state, outcome);
                         });
}

void on_send(GtkButton*, GtkWidget* preview) {
  State& state = state_of(preview);
  if (!state.zpl || !state.setup.send)
    return;
  // Closing may finalize the window at once: copy what the send needs first.
  auto send = state.setup.send->send;
  // The send function and the ZPL are copied before closing, because closing may free the State.
  std::string zpl = *state.zpl;
  compat::window_dialog_close(window_of(preview));
  send(zpl);
}

// The PNG is encoded and written on a worker; a large label takes a while.
void finish_save(const std::shared_ptr<WeakRef<GtkWidget>>& alive, const std::string& path,
                 const Status& saved) {
  if (!saved)
    log::error(kPreview, "save label preview to {}: {}", path, saved.error());
  else
    log::info(kPreview, "saved label preview to {}", path);
  const auto preview = alive->lock();
  if (!preview)
    return;
  // Only the file's base name is shown in the toast.
  const std::string name = take_string(g_path_get_basename(path.c_str()));
  toast(state_of(preview.get()),
        saved ? i18n::tr("Saved {0}", name)
              : i18n::tr("Couldn't save the image: {}", saved.error().one_line()));
}

void save_to(const std::shared_ptr<WeakRef<GtkWidget>>& alive, LabelImage label,
             const std::string& path) {
  const auto preview = alive->lock();
  // The window closed while its dialog was open.
  if (!preview)
    return; // the window closed while its dialog was open
  // Encoding and writing run on a worker under the window's cancellable; finish_save reports the
  // outcome.
  run_in_thread<Status>(
      state_of(preview.get()).saves.get(),
      [label = std::move(label), path] { return write_png(label, path); },
      [alive, path](Status saved) { finish_save(alive, path, saved); });
}

void on_save(GtkButton*, GtkWidget* preview) {
  State& state = state_of(preview);
  // There is nothing to save before a label has been shown.
  if (!state.job || state.index >= state.job->labels.size())
    return;
  LabelImage label = state.job->labels[state.index];
  // The file name is built from the stem, the label's index and the label count.
  const std::string name =
      png_file_name(state.setup.file_stem, state.index, state.job->labels.size());
  auto alive = std::make_shared<WeakRef<GtkWidget>>(preview);
  GtkRoot* root = gtk_widget_get_root(preview);
  compat::save_file_dialog(GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr,
                           _("Save Preview as PNG"), name,
                           [alive, label = std::move(label)](compat::SaveChoice choice) mutable {
                             switch (choice.outcome) {
                             case compat::SaveChoice::Outcome::Dismissed:
                               return;
                             case compat::SaveChoice::Outcome::Failed:
                               finish_save(alive, "", fail(choice.message));
                               return;
                             case compat::SaveChoice::Outcome::Chosen:
                               break;
                             }
                             GCharPtr path(g_file_get_path(choice.file.get()));
                             // A place with no local path cannot be written by write_png, so it is
                             // reported as a failure.
                             if (!path) {
                               finish_save(alive, "", fail("the chosen place is not a local file"));
                               return;
                             }
                             save_to(alive, std::move(label), path.get());
                           });
}

// --- Building the window

GtkWidget* state_page(GtkStack* stack, const char* name, const char* text) {
  // A spinner above a dimmed line, used for the "fetching" and "drawing" pages.
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_widget_set_valign(box, GTK_ALIGN_CENTER);
  GtkWidget* spinner = gtk_spinner_new();
  gtk_spinner_start(GTK_SPINNER(spinner));
  gtk_widget_set_size_request(spinner, 32, 32);
  gtk_box_append(GTK_BOX(box), spinner);
  GtkWidget* label = gtk_label_new(text);
  gtk_widget_add_css_class(label, "dim-label");
  gtk_box_append(GTK_BOX(box), label);
  gtk_stack_add_named(stack, box, name);
  return box;
}

GtkWidget* pictures(State& state) {
  state.zoom = GTK_STACK(named(gtk_stack_new(), "preview-zoom"));
  gtk_widget_set_vexpand(GTK_WIDGET(state.zoom), TRUE);

  GtkWidget* fit = named(gtk_picture_new(), "preview-fit-picture");
  // Fit shrinks to the window; actual size cannot shrink and scrolls instead, one pixel per dot.
  gtk_picture_set_can_shrink(GTK_PICTURE(fit), TRUE);
  gtk_picture_set_content_fit(GTK_PICTURE(fit), GTK_CONTENT_FIT_CONTAIN);
  gtk_widget_set_margin_top(fit, 12);
  gtk_widget_set_margin_bottom(fit, 12);
  gtk_widget_set_margin_start(fit, 12);
  gtk_widget_set_margin_end(fit, 12);
  gtk_stack_add_named(state.zoom, fit, "fit");
  state.fit_picture = GTK_PICTURE(fit);

  // One pixel per dot, scrolled.
  GtkWidget* actual = named(gtk_picture_new(), "preview-actual-picture");
  gtk_picture_set_can_shrink(GTK_PICTURE(actual), FALSE);
  gtk_widget_set_halign(actual, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(actual, GTK_ALIGN_START);
  GtkWidget* scroller = gtk_scrolled_window_new();
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), actual);
  gtk_stack_add_named(state.zoom, scroller, "actual");
  state.actual_picture = GTK_PICTURE(actual);
  return GTK_WIDGET(state.zoom);
}

GtkWidget* details(State& state) {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  gtk_widget_set_margin_start(box, 18);
  gtk_widget_set_margin_end(box, 18);
  gtk_widget_set_margin_bottom(box, 12);
  gtk_box_append(GTK_BOX(box), named(plain_label(_(kCaption), {"heading"}), "preview-caption"));
  // Only a truncated job gets the warning line.
  if (state.setup.truncated)
    gtk_box_append(GTK_BOX(box), named(plain_label(_(kTruncatedNote), {"warning", "caption"}),
                                       "preview-truncated"));
  state.position = GTK_LABEL(named(plain_label("", {"caption"}), "preview-position"));
  state.size = GTK_LABEL(named(plain_label("", {"caption", "dim-label"}), "preview-size"));
  state.not_shown =
      GTK_LABEL(named(plain_label("", {"caption", "dim-label"}), "preview-not-shown"));
  // Selectable so that the list of what is not shown can be copied.
  gtk_label_set_selectable(state.not_shown, TRUE);
  state.cut = GTK_LABEL(named(plain_label("", {"caption", "warning"}), "preview-cut"));
  // Hidden until show_label finds a cut field.
  gtk_widget_set_visible(GTK_WIDGET(state.cut), FALSE);
  gtk_box_append(GTK_BOX(box), GTK_WIDGET(state.position));
  gtk_box_append(GTK_BOX(box), GTK_WIDGET(state.size));
  gtk_box_append(GTK_BOX(box), GTK_WIDGET(state.cut));
  gtk_box_append(GTK_BOX(box), GTK_WIDGET(state.not_shown));
  return box;
}

GtkWidget* shown_page(State& state) {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_append(GTK_BOX(box), pictures(state));
  gtk_box_append(GTK_BOX(box), details(state));
  return box;
}

// The ZPL at the start, the label at the end, the divider where the user
// leaves it.
GtkWidget* beside_editor(State& state, GtkWidget* label) {
  state.editor = make_editor();
  GtkWidget* side = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_append(GTK_BOX(side), state.editor.root);
  state.not_editable = GTK_LABEL(named(
      plain_label(_("This job is not UTF-8 text: it is shown and sent as it stands, but cannot "
                    "be edited here."),
                  {"dim-label"}),
      "preview-not-editable"));
  gtk_widget_set_margin_start(GTK_WIDGET(state.not_editable), 12);
  gtk_widget_set_margin_end(GTK_WIDGET(state.not_editable), 12);
  gtk_widget_set_valign(GTK_WIDGET(state.not_editable), GTK_ALIGN_CENTER);
  gtk_widget_set_vexpand(GTK_WIDGET(state.not_editable), TRUE);
  gtk_widget_set_visible(GTK_WIDGET(state.not_editable), FALSE);
  gtk_box_append(GTK_BOX(side), GTK_WIDGET(state.not_editable));

  GtkWidget* paned = named(gtk_paned_new(GTK_ORIENTATION_HORIZONTAL), "preview-paned");
  gtk_paned_set_start_child(GTK_PANED(paned), side);
  gtk_paned_set_end_child(GTK_PANED(paned), label);
  // Neither side can shrink below its minimum; the divider starts 440 pixels in.
  gtk_paned_set_shrink_start_child(GTK_PANED(paned), FALSE);
  gtk_paned_set_shrink_end_child(GTK_PANED(paned), FALSE);
  gtk_paned_set_position(GTK_PANED(paned), 440);
  return paned;
}

GtkWidget* content(State& state) {
  state.stack = GTK_STACK(named(gtk_stack_new(), "preview-stack"));
  gtk_widget_set_vexpand(GTK_WIDGET(state.stack), TRUE);
  state_page(state.stack, "fetching", _("Fetching the label\u2026"));
  state_page(state.stack, "drawing", _("Drawing the label\u2026"));
  GtkWidget* failed = named(adw_status_page_new(), "preview-failed");
  adw_status_page_set_icon_name(ADW_STATUS_PAGE(failed), "dialog-warning-symbolic");
  gtk_stack_add_named(state.stack, failed, "failed");
  state.failed = ADW_STATUS_PAGE(failed);
  gtk_stack_add_named(state.stack, shown_page(state), "shown");
  // Fetching is shown first, until show_zpl or show_failure replaces it.
  gtk_stack_set_visible_child_name(state.stack, "fetching");

  GtkWidget* shown = GTK_WIDGET(state.stack);
  // With an editable setup, the stack moves into the paned beside the editor.
  if (state.setup.editable)
    shown = beside_editor(state, shown);
  GtkWidget* overlay = adw_toast_overlay_new();
  adw_toast_overlay_set_child(ADW_TOAST_OVERLAY(overlay), shown);
  state.toasts = ADW_TOAST_OVERLAY(overlay);
  return overlay;
}

GtkWidget* title_widget(const std::string& subtitle) {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_valign(box, GTK_ALIGN_CENTER);
  GtkWidget* title = gtk_label_new(_("Label Preview"));
  gtk_widget_add_css_class(title, "title");
  gtk_box_append(GTK_BOX(box), title);
  if (!subtitle.empty()) {
    GtkWidget* line = named(gtk_label_new(text::readable(subtitle).c_str()), "preview-subtitle");
    gtk_widget_add_css_class(line, "subtitle");
    // The subtitle is shortened in the middle at 40 characters, so both its start and its end stay
    // readable.
    gtk_label_set_ellipsize(GTK_LABEL(line), PANGO_ELLIPSIZE_MIDDLE);
    gtk_label_set_max_width_chars(GTK_LABEL(line), 40);
    gtk_box_append(GTK_BOX(box), line);
  }
  return box;
}

void connect(GtkWidget* widget, const char* signal, GCallback handler, GtkWidget* preview) {
  // Tied to the preview's lifetime: the handler is disconnected when the preview is finalized, so
  // it never runs on a freed State.
  g_signal_connect_object(widget, signal, handler, preview, G_CONNECT_DEFAULT);
}

// Two buttons joined into one control, as GNOME header bars show them.
GtkWidget* linked(GtkWidget* first, GtkWidget* second) {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_add_css_class(box, "linked");
  gtk_box_append(GTK_BOX(box), first);
  gtk_box_append(GTK_BOX(box), second);
  return box;
}

GtkWidget* zoom_buttons(State& state, GtkWidget* preview) {
  state.fit_button =
      icon_button("zoom-fit-best-symbolic", _("Zoom to Fit"), "preview-zoom-fit", true);
  state.actual_button = icon_button("zoom-original-symbolic", _("Actual Size (one pixel per dot)"),
                                    "preview-zoom-actual", true);
  // Grouped, so exactly one zoom button is active at a time.
  gtk_toggle_button_set_group(GTK_TOGGLE_BUTTON(state.actual_button),
                              GTK_TOGGLE_BUTTON(state.fit_button));
  // Activated before the handlers are connected; the stack already shows "fit", its first child.
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(state.fit_button), TRUE);
  connect(state.fit_button, "toggled", G_CALLBACK(on_zoom_toggled), preview);
  connect(state.actual_button, "toggled", G_CALLBACK(on_zoom_toggled), preview);
  return linked(state.fit_button, state.actual_button);
}

GtkWidget* label_buttons(State& state, GtkWidget* preview) {
  state.previous =
      icon_button("go-previous-symbolic", _("Previous Label"), "preview-previous", false);
  state.next = icon_button("go-next-symbolic", _("Next Label"), "preview-next", false);
  gtk_widget_set_visible(state.previous, FALSE);
  gtk_widget_set_visible(state.next, FALSE);
  connect(state.previous, "clicked", G_CALLBACK(on_previous), preview);
  connect(state.next, "clicked", G_CALLBACK(on_next), preview);
  return linked(state.previous, state.next);
}

GtkWidget* resolution_choice(State& state, GtkWidget* preview) {
  // The names line up by position with kResolutions, which on_resolution indexes.
  static const char* const names[] = {"203 dpi", "300 dpi", "600 dpi", nullptr};
  GtkWidget* dropdown = named(gtk_drop_down_new_from_strings(names), "preview-resolution");
  state.resolution = GTK_DROP_DOWN(dropdown);
  gtk_widget_set_tooltip_text(dropdown, _("Printer Resolution"));
  // The initial selection is the normalised dpi from the setup.
  gtk_drop_down_set_selected(GTK_DROP_DOWN(dropdown),
                             static_cast<guint>(resolution_position(state.setup.options.dpi)));
  connect(dropdown, "notify::selected", G_CALLBACK(on_resolution), preview);
  return dropdown;
}

// Ctrl+S saves, as in any GNOME application that shows a document.
void add_save_shortcut(GtkWidget* dialog, GtkWidget* preview) {
  GtkEventController* keys = gtk_shortcut_controller_new();
  GtkShortcutAction* action = gtk_callback_action_new(
      [](GtkWidget*, GVariant*, gpointer data) -> gboolean {
        auto* preview = static_cast<GtkWidget*>(data);
        // Returning FALSE while saving is insensitive (nothing shown yet) leaves the key to other
        // handlers.
        if (!gtk_widget_get_sensitive(state_of(preview).save))
          return FALSE;
        on_save(nullptr, preview);
        return TRUE;
      },
      preview, nullptr);
  gtk_shortcut_controller_add_shortcut(
      GTK_SHORTCUT_CONTROLLER(keys),
      gtk_shortcut_new(gtk_shortcut_trigger_parse_string("<Control>s"), action));
  gtk_widget_add_controller(dialog, keys);
}

// Ctrl+V on the window, when the editor does not take it for itself.
void add_paste_shortcut(GtkWidget* dialog, GtkWidget* preview) {
  GtkEventController* keys = gtk_shortcut_controller_new();
  GtkShortcutAction* action = gtk_callback_action_new(
      [](GtkWidget*, GVariant*, gpointer data) -> gboolean {
        // Always claims the key; paste_job itself does nothing without an editor.
        paste_job(static_cast<GtkWidget*>(data));
        return TRUE;
      },
      preview, nullptr);
  gtk_shortcut_controller_add_shortcut(
      GTK_SHORTCUT_CONTROLLER(keys),
      gtk_shortcut_new(gtk_shortcut_trigger_parse_string("<Control>v"), action));
  gtk_widget_add_controller(dialog, keys);
}

GtkWidget* printer_choice(State& state, GtkWidget* preview) {
  GtkWidget* dropdown = named(gtk_drop_down_new(nullptr, nullptr), "preview-printer");
  gtk_widget_set_tooltip_text(dropdown, _("Printer"));
  state.printer_choice = GTK_DROP_DOWN(dropdown);
  VexlPrinterList* list = state.setup.pick->printers.get();
  // Both list signals are tied to the preview, so a list that outlives the window stops calling
  // it.
  g_signal_connect_object(list, "refreshed", G_CALLBACK(on_printers_refreshed), preview,
                          G_CONNECT_DEFAULT);
  g_signal_connect_object(list, "record-changed", G_CALLBACK(on_record_changed), preview,
                          G_CONNECT_DEFAULT);
  connect(dropdown, "notify::selected", G_CALLBACK(on_printer_picked), preview);
  return dropdown;
}

} // namespace

GtkWidget* open(GtkWidget* parent, PreviewSetup setup) {
  // Without a parent nothing is opened and null is returned.
  if (parent == nullptr)
    return nullptr;
  // Normalised to a resolution the dropdown offers.
  setup.options.dpi = supported_dpi(setup.options.dpi);
  // Owned by the preview widget; the set_data_full destroy notify deletes it.
  auto* state = new State{.setup = std::move(setup)};
  GtkWidget* preview = content(*state);
  g_object_set_data_full(G_OBJECT(preview), kStateKey, state,
                         [](gpointer data) { delete static_cast<State*>(data); });
  // The window is going: a PNG still being written is no longer reported.
  g_signal_connect(preview, "destroy", G_CALLBACK(+[](GtkWidget* widget, gpointer) {
                     // On destroy, before the State is freed, pending saves, sends and reads are
                     // cancelled and the redraw timer is removed.
                     State& state = state_of(widget);
                     state.saves.cancel();
                     g_clear_handle_id(&state.redraw_timer, g_source_remove);
                   }),
                   nullptr);

  compat::WindowDialog spec{.title = _("Label Preview"),
                            .title_widget = title_widget(state->setup.subtitle),
                            .content = preview};
  spec.header_start.push_back(zoom_buttons(*state, preview));
  spec.header_start.push_back(label_buttons(*state, preview));
  if (state->setup.pick)
    spec.header_start.push_back(printer_choice(*state, preview));
  // A resolution choice appears when the setup asks for one or a printer can be picked.
  if (state->setup.choose_resolution || state->setup.pick)
    spec.header_start.push_back(resolution_choice(*state, preview));
  if (state->setup.pick) {
    state->send = named(gtk_button_new_with_label(_("Send")), "preview-send");
    gtk_widget_add_css_class(state->send, "suggested-action");
    gtk_widget_set_tooltip_text(state->send, _("Send to the printer picked"));
    // Off until there is a job (and, with a printer choice, a picked printer); show_zpl and
    // follow_picked_printer turn it on.
    gtk_widget_set_sensitive(state->send, FALSE);
    connect(state->send, "clicked", G_CALLBACK(on_send_to_picked), preview);
    // The send's spinner goes beside the button.
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_box_append(GTK_BOX(box), state->send);
    spec.header_end.push_back(box);
  } else if (state->setup.send) {
    state->send = named(gtk_button_new_with_label(_("Send")), "preview-send");
    gtk_widget_add_css_class(state->send, "suggested-action");
    gtk_widget_set_tooltip_text(state->send, state->setup.send->tooltip.c_str());
    gtk_widget_set_sensitive(state->send, FALSE);
    connect(state->send, "clicked", G_CALLBACK(on_send), preview);
    spec.header_end.push_back(state->send);
  }
  state->save = icon_button("document-save-symbolic", _("Save as PNG"), "preview-save", false);
  gtk_widget_set_sensitive(state->save, FALSE);
  connect(state->save, "clicked", G_CALLBACK(on_save), preview);
  spec.header_end.push_back(state->save);
  if (state->setup.editable) {
    state->save_zpl =
        icon_button("document-save-as-symbolic", _("Save ZPL\u2026"), "preview-save-zpl", false);
    gtk_widget_set_sensitive(state->save_zpl, FALSE);
    connect(state->save_zpl, "clicked", G_CALLBACK(on_save_zpl), preview);
    spec.header_end.push_back(state->save_zpl);
    // A wider window to fit the editor beside the label.
    spec.width = 1100;
    g_signal_connect_object(state->editor.buffer, "changed", G_CALLBACK(on_text_changed), preview,
                            G_CONNECT_DEFAULT);
  }

  GtkWidget* dialog = compat::window_dialog_new(spec);
  add_save_shortcut(dialog, preview);
  if (state->setup.editable)
    add_paste_shortcut(dialog, preview);
  // The printer choice is filled after the dialog exists, so the first pick can set media and
  // resolution.
  if (state->setup.pick)
    fill_printer_choice(preview);
  compat::window_dialog_present(dialog, parent);
  return preview;
}

GtkWidget* open_with_zpl(GtkWidget* parent, PreviewSetup setup, std::string zpl) {
  GtkWidget* preview = open(parent, std::move(setup));
  // A failed open leaves no preview to fill.
  if (preview != nullptr)
    show_zpl(preview, std::move(zpl));
  return preview;
}

void show_zpl(GtkWidget* preview, std::string zpl) {
  State& state = state_of(preview);
  state.zpl = std::move(zpl);
  if (state.send != nullptr)
    gtk_widget_set_sensitive(state.send, !state.setup.pick || picked_item(state) != nullptr);
  if (state.save_zpl != nullptr)
    gtk_widget_set_sensitive(state.save_zpl, TRUE);
  load_editor(state);
  // The editor is filled before rendering, so its marks apply to the loaded text.
  request_render(preview);
}

std::optional<std::string> current_zpl(GtkWidget* preview) {
  State& state = state_of(preview);
  // A visible editor holds the newest text even before it is drawn; otherwise the stored job,
  // which stays empty before show_zpl.
  if (state.editor.buffer != nullptr && state.zpl && gtk_widget_get_visible(state.editor.root))
    return buffer_text(state.editor.buffer);
  return state.zpl;
}

void show_failure(GtkWidget* preview, const std::string& heading, const Error& error) {
  // The error text is shortened and escaped because the status page reads its description as
  // markup.
  show_failed(state_of(preview), heading,
              take_string(g_markup_escape_text(
                  text::readable_within(error.one_line(), kErrorChars).c_str(), -1)));
}

GtkWidget* window_of(GtkWidget* preview) {
  return compat::window_dialog_of(preview);
}

} // namespace vexl::preview
