// SPDX-License-Identifier: GPL-3.0-or-later
#include "preview/dialog.hpp"

#include "base/cancellable.hpp"
#include "base/display_text.hpp"
#include "base/gobj.hpp"
#include "base/logging.hpp"
#include "base/worker.hpp"
#include "compat/compat.hpp"
#include "preview/images.hpp"
#include "preview/logic.hpp"
#include "preview/previewer.hpp"

#include <adwaita.h>
#include <fmt/format.h>

#include <cstdint>
#include <iterator>
#include <memory>
#include <utility>

namespace vexl::preview {
namespace {

using log::target::kPreview;

constexpr const char* kStateKey = "vexl-preview-state";

// Everything the window shows and knows; owned by its content widget.
struct State {
  PreviewSetup setup;
  std::optional<std::string> zpl;
  JobPtr job;
  std::size_t index = 0;
  // Raised by every render asked for; older results are dropped.
  std::uint64_t serial = 0;
  // The PNGs being written; cancelled when the window goes, so that no
  // outcome reaches it afterwards.
  Cancellable saves;

  // Borrowed: they live as long as the window.
  GtkStack* stack = nullptr; // "fetching", "drawing", "failed", "shown"
  AdwStatusPage* failed = nullptr;
  GtkStack* zoom = nullptr; // "fit", "actual"
  GtkPicture* fit_picture = nullptr;
  GtkPicture* actual_picture = nullptr;
  GtkLabel* position = nullptr;
  GtkLabel* size = nullptr;
  GtkLabel* not_shown = nullptr;
  GtkWidget* fit_button = nullptr;
  GtkWidget* actual_button = nullptr;
  GtkWidget* previous = nullptr;
  GtkWidget* next = nullptr;
  GtkWidget* save = nullptr;
  GtkWidget* send = nullptr;
  AdwToastOverlay* toasts = nullptr;
};

State& state_of(GtkWidget* preview) {
  return *static_cast<State*>(g_object_get_data(G_OBJECT(preview), kStateKey));
}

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
  const LabelImage& label = state.job->labels[index];
  state.index = index;
  auto texture =
      adopt_ref(gdk_memory_texture_new(label.width, label.height, GDK_MEMORY_DEFAULT,
                                       label.pixels.get(), static_cast<gsize>(label.stride)));
  gtk_picture_set_paintable(state.fit_picture, GDK_PAINTABLE(texture.get()));
  gtk_picture_set_alternative_text(state.fit_picture, kCaption);
  gtk_picture_set_alternative_text(state.actual_picture, kCaption);
  gtk_picture_set_paintable(state.actual_picture, GDK_PAINTABLE(texture.get()));

  const std::size_t count = state.job->labels.size();
  const std::string position = position_line(index, count);
  gtk_label_set_text(state.position, position.c_str());
  gtk_widget_set_visible(GTK_WIDGET(state.position), !position.empty());
  gtk_label_set_text(state.size, size_line(label.width, label.height, state.job->dpi).c_str());
  gtk_label_set_text(state.not_shown, text::readable(not_shown_line(label.not_shown)).c_str());
  gtk_widget_set_visible(state.previous, count > 1);
  gtk_widget_set_visible(state.next, count > 1);
  gtk_widget_set_sensitive(state.previous, index > 0);
  gtk_widget_set_sensitive(state.next, index + 1 < count);
  gtk_widget_set_sensitive(state.save, TRUE);
  gtk_stack_set_visible_child_name(state.stack, "shown");
}

void show_failed(State& state, const std::string& heading, const std::string& detail) {
  adw_status_page_set_title(state.failed, heading.c_str());
  adw_status_page_set_description(state.failed, detail.c_str());
  gtk_widget_set_sensitive(state.save, FALSE);
  gtk_stack_set_visible_child_name(state.stack, "failed");
}

void apply_render(State& state, const Result<JobPtr>& result) {
  if (!result) {
    log::warn(kPreview, "render label preview: {}", log::one_line(result.error()));
    // AdwStatusPage takes markup in its description: escape the error text.
    show_failed(
        state, "Couldn't draw the label",
        take_string(g_markup_escape_text(text::readable(result.error().one_line()).c_str(), -1)));
    return;
  }
  state.job = *result;
  if (state.job->labels.empty()) {
    show_failed(state, "Nothing to show", take_string(g_markup_escape_text(kEmptyJob, -1)));
    return;
  }
  show_label(state, 0);
}

void request_render(GtkWidget* preview) {
  State& state = state_of(preview);
  if (!state.zpl)
    return;
  const std::uint64_t serial = ++state.serial;
  gtk_widget_set_sensitive(state.save, FALSE);
  gtk_stack_set_visible_child_name(state.stack, "drawing");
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
  if (position >= std::size(kResolutions))
    return;
  state_of(preview).setup.options.dpi = kResolutions[position];
  request_render(preview);
}

void on_send(GtkButton*, GtkWidget* preview) {
  State& state = state_of(preview);
  if (!state.zpl || !state.setup.send)
    return;
  // Closing may finalize the window at once: copy what the send needs first.
  auto send = state.setup.send->send;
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
  const std::string name = take_string(g_path_get_basename(path.c_str()));
  toast(state_of(preview.get()),
        saved ? "Saved " + name : "Couldn't save the image: " + saved.error().one_line());
}

void save_to(const std::shared_ptr<WeakRef<GtkWidget>>& alive, LabelImage label,
             const std::string& path) {
  const auto preview = alive->lock();
  if (!preview)
    return; // the window closed while its dialog was open
  run_in_thread<Status>(
      state_of(preview.get()).saves.get(),
      [label = std::move(label), path] { return write_png(label, path); },
      [alive, path](Status saved) { finish_save(alive, path, saved); });
}

void on_save(GtkButton*, GtkWidget* preview) {
  State& state = state_of(preview);
  if (!state.job || state.index >= state.job->labels.size())
    return;
  LabelImage label = state.job->labels[state.index];
  const std::string name =
      png_file_name(state.setup.file_stem, state.index, state.job->labels.size());
  auto alive = std::make_shared<WeakRef<GtkWidget>>(preview);
  GtkRoot* root = gtk_widget_get_root(preview);
  compat::save_file_dialog(GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr, "Save Preview as PNG",
                           name,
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
                             if (!path) {
                               finish_save(alive, "", fail("the chosen place is not a local file"));
                               return;
                             }
                             save_to(alive, std::move(label), path.get());
                           });
}

// --- Building the window

GtkWidget* state_page(GtkStack* stack, const char* name, const char* text) {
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
  gtk_box_append(GTK_BOX(box), named(plain_label(kCaption, {"heading"}), "preview-caption"));
  if (state.setup.truncated)
    gtk_box_append(GTK_BOX(box),
                   named(plain_label(kTruncatedNote, {"warning", "caption"}), "preview-truncated"));
  state.position = GTK_LABEL(named(plain_label("", {"caption"}), "preview-position"));
  state.size = GTK_LABEL(named(plain_label("", {"caption", "dim-label"}), "preview-size"));
  state.not_shown =
      GTK_LABEL(named(plain_label("", {"caption", "dim-label"}), "preview-not-shown"));
  gtk_label_set_selectable(state.not_shown, TRUE);
  gtk_box_append(GTK_BOX(box), GTK_WIDGET(state.position));
  gtk_box_append(GTK_BOX(box), GTK_WIDGET(state.size));
  gtk_box_append(GTK_BOX(box), GTK_WIDGET(state.not_shown));
  return box;
}

GtkWidget* shown_page(State& state) {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_append(GTK_BOX(box), pictures(state));
  gtk_box_append(GTK_BOX(box), details(state));
  return box;
}

GtkWidget* content(State& state) {
  state.stack = GTK_STACK(named(gtk_stack_new(), "preview-stack"));
  gtk_widget_set_vexpand(GTK_WIDGET(state.stack), TRUE);
  state_page(state.stack, "fetching", "Fetching the label\u2026");
  state_page(state.stack, "drawing", "Drawing the label\u2026");
  GtkWidget* failed = named(adw_status_page_new(), "preview-failed");
  adw_status_page_set_icon_name(ADW_STATUS_PAGE(failed), "dialog-warning-symbolic");
  gtk_stack_add_named(state.stack, failed, "failed");
  state.failed = ADW_STATUS_PAGE(failed);
  gtk_stack_add_named(state.stack, shown_page(state), "shown");
  gtk_stack_set_visible_child_name(state.stack, "fetching");

  GtkWidget* overlay = adw_toast_overlay_new();
  adw_toast_overlay_set_child(ADW_TOAST_OVERLAY(overlay), GTK_WIDGET(state.stack));
  state.toasts = ADW_TOAST_OVERLAY(overlay);
  return overlay;
}

GtkWidget* title_widget(const std::string& subtitle) {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_valign(box, GTK_ALIGN_CENTER);
  GtkWidget* title = gtk_label_new("Label Preview");
  gtk_widget_add_css_class(title, "title");
  gtk_box_append(GTK_BOX(box), title);
  if (!subtitle.empty()) {
    GtkWidget* line = named(gtk_label_new(text::readable(subtitle).c_str()), "preview-subtitle");
    gtk_widget_add_css_class(line, "subtitle");
    gtk_label_set_ellipsize(GTK_LABEL(line), PANGO_ELLIPSIZE_MIDDLE);
    gtk_label_set_max_width_chars(GTK_LABEL(line), 40);
    gtk_box_append(GTK_BOX(box), line);
  }
  return box;
}

void connect(GtkWidget* widget, const char* signal, GCallback handler, GtkWidget* preview) {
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
  state.fit_button = icon_button("zoom-fit-best-symbolic", "Zoom to Fit", "preview-zoom-fit", true);
  state.actual_button = icon_button("zoom-original-symbolic", "Actual Size (one pixel per dot)",
                                    "preview-zoom-actual", true);
  gtk_toggle_button_set_group(GTK_TOGGLE_BUTTON(state.actual_button),
                              GTK_TOGGLE_BUTTON(state.fit_button));
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(state.fit_button), TRUE);
  connect(state.fit_button, "toggled", G_CALLBACK(on_zoom_toggled), preview);
  connect(state.actual_button, "toggled", G_CALLBACK(on_zoom_toggled), preview);
  return linked(state.fit_button, state.actual_button);
}

GtkWidget* label_buttons(State& state, GtkWidget* preview) {
  state.previous = icon_button("go-previous-symbolic", "Previous Label", "preview-previous", false);
  state.next = icon_button("go-next-symbolic", "Next Label", "preview-next", false);
  gtk_widget_set_visible(state.previous, FALSE);
  gtk_widget_set_visible(state.next, FALSE);
  connect(state.previous, "clicked", G_CALLBACK(on_previous), preview);
  connect(state.next, "clicked", G_CALLBACK(on_next), preview);
  return linked(state.previous, state.next);
}

GtkWidget* resolution_choice(State& state, GtkWidget* preview) {
  static const char* const names[] = {"203 dpi", "300 dpi", "600 dpi", nullptr};
  GtkWidget* dropdown = named(gtk_drop_down_new_from_strings(names), "preview-resolution");
  gtk_widget_set_tooltip_text(dropdown, "Printer Resolution");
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

} // namespace

GtkWidget* open(GtkWidget* parent, PreviewSetup setup) {
  if (parent == nullptr)
    return nullptr;
  setup.options.dpi = supported_dpi(setup.options.dpi);
  auto* state = new State{.setup = std::move(setup)};
  GtkWidget* preview = content(*state);
  g_object_set_data_full(G_OBJECT(preview), kStateKey, state,
                         [](gpointer data) { delete static_cast<State*>(data); });
  // The window is going: a PNG still being written is no longer reported.
  g_signal_connect(
      preview, "destroy",
      G_CALLBACK(+[](GtkWidget* widget, gpointer) { state_of(widget).saves.cancel(); }), nullptr);

  compat::WindowDialog spec{.title = "Label Preview",
                            .title_widget = title_widget(state->setup.subtitle),
                            .content = preview};
  spec.header_start.push_back(zoom_buttons(*state, preview));
  spec.header_start.push_back(label_buttons(*state, preview));
  if (state->setup.choose_resolution)
    spec.header_start.push_back(resolution_choice(*state, preview));
  if (state->setup.send) {
    state->send = named(gtk_button_new_with_label("Send"), "preview-send");
    gtk_widget_add_css_class(state->send, "suggested-action");
    gtk_widget_set_tooltip_text(state->send, state->setup.send->tooltip.c_str());
    gtk_widget_set_sensitive(state->send, FALSE);
    connect(state->send, "clicked", G_CALLBACK(on_send), preview);
    spec.header_end.push_back(state->send);
  }
  state->save = icon_button("document-save-symbolic", "Save as PNG", "preview-save", false);
  gtk_widget_set_sensitive(state->save, FALSE);
  connect(state->save, "clicked", G_CALLBACK(on_save), preview);
  spec.header_end.push_back(state->save);

  GtkWidget* dialog = compat::window_dialog_new(spec);
  add_save_shortcut(dialog, preview);
  compat::window_dialog_present(dialog, parent);
  return preview;
}

GtkWidget* open_with_zpl(GtkWidget* parent, PreviewSetup setup, std::string zpl) {
  GtkWidget* preview = open(parent, std::move(setup));
  if (preview != nullptr)
    show_zpl(preview, std::move(zpl));
  return preview;
}

void show_zpl(GtkWidget* preview, std::string zpl) {
  State& state = state_of(preview);
  state.zpl = std::move(zpl);
  if (state.send != nullptr)
    gtk_widget_set_sensitive(state.send, TRUE);
  request_render(preview);
}

void show_failure(GtkWidget* preview, const std::string& heading, const Error& error) {
  show_failed(state_of(preview), heading,
              take_string(g_markup_escape_text(text::readable(error.one_line()).c_str(), -1)));
}

GtkWidget* window_of(GtkWidget* preview) {
  return compat::window_dialog_of(preview);
}

} // namespace vexl::preview
