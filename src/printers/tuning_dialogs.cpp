// SPDX-License-Identifier: GPL-3.0-or-later
// A printer row's print offset and print quality dialogs.
#include "base/cancellable.hpp"
#include "base/display_text.hpp"
#include "base/gobj.hpp"
#include "base/i18n.hpp"
#include "base/logging.hpp"
#include "compat/compat.hpp"
#include "dims/dims.hpp"
#include "page/accessible.hpp"
#include "page/page.hpp"
#include "preview/dialog.hpp"
#include "printers/dialog_parts.hpp"
#include "printers/dialogs.hpp"
#include "printers/offset.hpp"
#include "printers/quality.hpp"

#include <fmt/format.h>
#include <glib/gi18n.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace vexl::printers {
namespace {

// One open tuning dialog. Its response handler owns it, so it goes with the
// dialog; the read of the printer's values is cancelled then, or as soon as
// the dialog is answered. A save, once asked for, belongs to the page.
struct Tuning {
  WeakRef<GtkWidget> page;
  dbus::AgentHandle agent;
  PrinterRef printer;
  Cancellable read;
  GtkWidget* dialog = nullptr; // the dialog, its widgets below, alive as long as this
  GtkWidget* fields = nullptr;
  GtkWidget* reading = nullptr;
  GtkWidget* outside = nullptr; // says what the printer reported beyond the fields
  GtkSpinButton* first = nullptr;
  GtkSpinButton* second = nullptr;
  // The offset dialog's: the media its alignment label is drawn for, and
  // the offset the agent reported, which the label states.
  AlignmentMedia media;
  std::optional<dbus::PrintOffset> reported;
};

// The responses that send the values, insensitive until they are read.
constexpr const char* kOffsetWrites[] = {"save", "reset"};
constexpr const char* kQualityWrites[] = {"save"};

// The form: the fields, insensitive, and a spinner under them while the
// printer's values are on their way.
GtkWidget* waiting_form(Tuning& tuning, std::initializer_list<GtkWidget*> lines) {
  tuning.fields = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  for (GtkWidget* line : lines)
    gtk_box_append(GTK_BOX(tuning.fields), line);
  gtk_widget_set_sensitive(tuning.fields, FALSE);
  tuning.reading = gtk_spinner_new();
  gtk_spinner_start(GTK_SPINNER(tuning.reading));
  gtk_widget_set_halign(tuning.reading, GTK_ALIGN_CENTER);
  tuning.outside = plain_label("", {"warning"});
  gtk_label_set_wrap(GTK_LABEL(tuning.outside), TRUE);
  gtk_label_set_xalign(GTK_LABEL(tuning.outside), 0);
  gtk_widget_set_visible(tuning.outside, FALSE);

  GtkWidget* form = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_widget_set_margin_top(form, 12);
  gtk_widget_set_margin_bottom(form, 4);
  gtk_box_append(GTK_BOX(form), tuning.outside);
  gtk_box_append(GTK_BOX(form), tuning.fields);
  gtk_box_append(GTK_BOX(form), tuning.reading);
  return form;
}

void set_writes_enabled(const Tuning& tuning, std::span<const char* const> writes, bool enabled) {
  for (const char* id : writes)
    compat::alert_dialog_set_response_enabled(tuning.dialog, id, enabled);
}

// A field changed after the printer's values were shown: Save may write it.
void on_user_change(GtkSpinButton*, GtkWidget* dialog) {
  if (!compat::form_dialog_waiting(dialog))
    compat::alert_dialog_set_response_enabled(dialog, "save", true);
}

// The read has answered: the fields show the printer's values and can be
// saved. When the printer reported a value the fields cannot hold, the note
// says so and Save waits for the user to change a field, so that opening and
// saving never writes the limits in place of what the printer holds.
void show_values(Tuning& tuning, std::span<const char* const> writes, int first, int second,
                 const std::string& outside_note) {
  gtk_spin_button_set_value(tuning.first, first);
  gtk_spin_button_set_value(tuning.second, second);
  gtk_widget_set_sensitive(tuning.fields, TRUE);
  gtk_spinner_stop(GTK_SPINNER(tuning.reading));
  gtk_widget_set_visible(tuning.reading, FALSE);
  set_writes_enabled(tuning, writes, true);
  if (outside_note.empty())
    return;
  gtk_label_set_text(GTK_LABEL(tuning.outside), outside_note.c_str());
  gtk_widget_set_visible(tuning.outside, TRUE);
  compat::alert_dialog_set_response_enabled(tuning.dialog, "save", false);
  for (GtkSpinButton* spin : {tuning.first, tuning.second})
    g_signal_connect_object(spin, "value-changed", G_CALLBACK(on_user_change), tuning.dialog,
                            G_CONNECT_DEFAULT);
}

GtkSpinButton* spin_button(double lower, double upper, double page_step, double value) {
  GtkAdjustment* range = gtk_adjustment_new(lower, lower, upper, 1, page_step, 0);
  GtkWidget* spin = gtk_spin_button_new(range, 1, 0);
  gtk_spin_button_set_numeric(GTK_SPIN_BUTTON(spin), TRUE);
  // A value outside the range shows as the nearest limit.
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(spin), value);
  return GTK_SPIN_BUTTON(spin);
}

// The value as the user left it: text typed but not yet entered counts.
std::int64_t whole_value(GtkSpinButton* spin) {
  gtk_spin_button_update(spin);
  return gtk_spin_button_get_value_as_int(spin);
}

// --- Print offset --------------------------------------------------------------

void show_hint(GtkSpinButton* spin, GtkLabel* hint) {
  gtk_label_set_text(hint, offset_hint(gtk_spin_button_get_value_as_int(spin)).c_str());
}

// Title, spin button and the millimetre hint, which follows the value.
GtkWidget* offset_line(const char* title, GtkSpinButton* spin) {
  GtkWidget* label = plain_label(title);
  gtk_label_set_width_chars(GTK_LABEL(label), 16);
  GtkWidget* hint = plain_label("", {"dim-label"});
  show_hint(spin, GTK_LABEL(hint));
  g_signal_connect_object(spin, "value-changed", G_CALLBACK(show_hint), hint, G_CONNECT_DEFAULT);

  GtkWidget* line = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_box_append(GTK_BOX(line), label);
  vexl::page::set_labelled_by(GTK_WIDGET(spin), label);
  gtk_box_append(GTK_BOX(line), GTK_WIDGET(spin));
  gtk_box_append(GTK_BOX(line), hint);
  return line;
}

// The dialog waits for the answer, then closes; the outcome shows on the page.
void save_offset(GtkWidget* page, const Tuning& tuning, dbus::PrintOffset offset) {
  tuning.agent->set_print_offset(
      tuning.printer.uid, offset.horizontal, offset.vertical, page_operations(page),
      [page, dialog = std::make_shared<WeakRef<GtkWidget>>(tuning.dialog), printer = tuning.printer,
       offset](Status saved) {
        if (auto open = dialog->lock())
          compat::form_dialog_finish(open.get());
        if (!saved) {
          log_offset_failed(printer.uid, saved.error());
          vexl::page::toast(page, offset_failed_toast(saved.error()));
          return;
        }
        vexl::page::toast(page, offset_saved_toast(printer.name, offset));
        vexl_page_refresh(VEXL_PAGE(page));
      });
}

// A printer's name in the alignment label's toasts, tooltip and subtitle:
// readable, and no longer than a printer row shows it.
std::string name_shown(std::string_view name) {
  return text::readable_within(name, dims::kRowTextChars);
}

// The alignment label goes out exactly as the preview drew it. `button`
// waits until the agent has answered, if the dialog is still open.
void print_alignment_label(GtkWidget* page, const std::shared_ptr<WeakRef<GtkWidget>>& button,
                           const PrinterRef& printer, const std::string& zpl) {
  const dbus::AgentHandle& agent = vexl::page::agent(page);
  if (!agent)
    return;
  if (auto waiting = button->lock())
    start_waiting(waiting.get());
  agent->print_zpl(
      printer.uid, zpl, page_operations(page), [page, button, printer](Status printed) {
        if (auto waiting = button->lock())
          stop_waiting(waiting.get());
        if (!printed) {
          log::warn(log::target::kPrinters, "print_zpl({}, alignment label): {}", printer.uid,
                    log::one_line(printed.error()));
          // TRANSLATORS: {0} is the error, on one line.
          vexl::page::toast(page, i18n::tr("Could not print the alignment label: {0}",
                                           printed.error().one_line()));
          return;
        }
        // TRANSLATORS: {0} is the printer's name.
        vexl::page::toast(page, i18n::tr("Alignment label sent to {0}", name_shown(printer.name)));
      });
}

// The preview of the label comes first; its Send prints it.
void on_alignment_clicked(GtkButton* button, Tuning* tuning) {
  auto page = tuning->page.lock();
  if (!page)
    return;
  const std::string zpl = alignment_zpl({tuning->media, tuning->printer.name, tuning->reported});
  preview::PreviewSetup setup;
  // TRANSLATORS: the preview window's subtitle; {0} is the printer's name,
  // {1} its resolution in dots per inch.
  setup.subtitle = i18n::tr("Alignment label · {0} · {1} dpi", name_shown(tuning->printer.name),
                            tuning->media.dpi);
  setup.options.dpi = static_cast<int>(tuning->media.dpi);
  setup.options.print_width = tuning->media.print_width;
  setup.options.label_length = tuning->media.label_length;
  setup.file_stem = fmt::format("alignment-{}dpi", tuning->media.dpi);
  auto weak_page = std::make_shared<WeakRef<GtkWidget>>(page.get());
  auto weak_button = std::make_shared<WeakRef<GtkWidget>>(GTK_WIDGET(button));
  setup.send = preview::SendAction{
      // TRANSLATORS: {0} is the printer's name.
      .tooltip = i18n::tr("Send to {0}", name_shown(tuning->printer.name)),
      .send = [weak_page, weak_button, printer = tuning->printer](const std::string& label) {
        if (auto alive = weak_page->lock())
          print_alignment_label(alive.get(), weak_button, printer, label);
      }};
  preview::open_with_zpl(GTK_WIDGET(button), std::move(setup), zpl);
}

// --- Print quality --------------------------------------------------------------

GtkWidget* quality_line(const QualityLine& line, GtkSpinButton* spin) {
  GtkWidget* texts = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  gtk_widget_set_hexpand(texts, TRUE);
  GtkWidget* title = plain_label(line.title);
  gtk_box_append(GTK_BOX(texts), title);
  vexl::page::set_labelled_by(GTK_WIDGET(spin), title);
  GtkWidget* hint = plain_label(line.hint, {"dim-label", "caption"});
  gtk_label_set_xalign(GTK_LABEL(hint), 0);
  gtk_box_append(GTK_BOX(texts), hint);

  gtk_widget_set_valign(GTK_WIDGET(spin), GTK_ALIGN_CENTER);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_box_append(GTK_BOX(box), texts);
  gtk_box_append(GTK_BOX(box), GTK_WIDGET(spin));
  return box;
}

GtkSpinButton* quality_spin(const QualityLine& line, std::uint8_t value) {
  return spin_button(line.range.min, line.range.max, 5, value);
}

struct PresetTarget {
  QualityPreset preset;
  GtkSpinButton* speed;    // siblings of the preset button in the same
  GtkSpinButton* darkness; // dialog, alive as long as it is
};

GtkWidget* preset_bar(GtkSpinButton* speed, GtkSpinButton* darkness) {
  GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_widget_set_halign(bar, GTK_ALIGN_START);
  gtk_widget_set_margin_top(bar, 2);
  gtk_box_append(GTK_BOX(bar), plain_label(_("Presets:"), {"dim-label", "caption"}));
  for (const QualityPreset& preset : kQualityPresets) {
    GtkWidget* button = gtk_button_new_with_label(preset.label);
    gtk_widget_add_css_class(button, "flat");
    g_signal_connect_data(
        button, "clicked", G_CALLBACK(+[](GtkButton*, PresetTarget* target) {
          gtk_spin_button_set_value(target->speed, target->preset.speed);
          gtk_spin_button_set_value(target->darkness, target->preset.darkness);
          // A preset is the user's choice even where it equals what a field shows.
          g_signal_emit_by_name(target->speed, "value-changed");
        }),
        new PresetTarget{preset, speed, darkness},
        [](gpointer target, GClosure*) { delete static_cast<PresetTarget*>(target); },
        G_CONNECT_DEFAULT);
    gtk_box_append(GTK_BOX(bar), button);
  }
  return bar;
}

void save_quality(GtkWidget* page, const Tuning& tuning, dbus::PrintQuality quality) {
  tuning.agent->set_print_quality(
      tuning.printer.uid, quality.speed, quality.darkness, page_operations(page),
      [page, dialog = std::make_shared<WeakRef<GtkWidget>>(tuning.dialog), printer = tuning.printer,
       quality](Status saved) {
        if (auto open = dialog->lock())
          compat::form_dialog_finish(open.get());
        if (!saved) {
          log_quality_save_failed(printer.uid, saved.error());
          vexl::page::toast(page, quality_failed_toast(saved.error()));
          return;
        }
        vexl::page::toast(page, quality_saved_toast(printer.name, quality));
      });
}

// Sends what the dialog's answer asks for, or only ends the read.
template <class Save>
void answer(Tuning& tuning, GtkWidget* dialog, std::span<const char* const> writes,
            const std::string& response, Save save) {
  tuning.read.cancel();
  if (std::ranges::find(writes, response) == writes.end())
    return;
  auto page = tuning.page.lock();
  if (!page) {
    compat::form_dialog_finish(dialog);
    return;
  }
  save(page.get());
}

} // namespace

void open_offset_dialog(GtkWidget* page, const PrinterRef& printer, const AlignmentMedia& media) {
  const dbus::AgentHandle& agent = vexl::page::agent(page);
  if (!agent)
    return;
  auto tuning = std::make_unique<Tuning>(WeakRef<GtkWidget>(page), agent, printer);
  Tuning& state = *tuning;
  state.media = media;
  state.first = spin_button(kOffsetMin, kOffsetMax, 10, 0);
  state.second = spin_button(kOffsetMin, kOffsetMax, 10, 0);
  // With the fields: it states the offset read, so it waits for the read.
  GtkWidget* alignment = gtk_button_new_with_label(_("Print alignment label…"));
  gtk_widget_set_name(alignment, "print-alignment-label");
  gtk_widget_set_halign(alignment, GTK_ALIGN_START);
  // The button goes with the dialog, and the dialog's handler owns `state`.
  g_signal_connect(alignment, "clicked", G_CALLBACK(on_alignment_clicked), &state);
  GtkWidget* form = waiting_form(state, {offset_line(_(kOffsetXTitle), state.first),
                                         offset_line(_(kOffsetYTitle), state.second), alignment});

  state.dialog = compat::form_dialog_new(
      {.heading = offset_heading(shown(printer.name)),
       .body = _(kOffsetBody),
       .form = form,
       .responses = {{"cancel", _("Cancel")},
                     {"reset", _("Reset to 0")},
                     {"save", _("Save"), ADW_RESPONSE_SUGGESTED}},
       .default_response = "save",
       .close_response = "cancel"},
      [tuning = std::move(tuning)](GtkWidget* dialog, const std::string& response) {
        Tuning& state = *tuning;
        answer(state, dialog, kOffsetWrites, response, [&](GtkWidget* page) {
          const bool reads_fields = response == "save";
          const auto offset = offset_to_save(response, reads_fields ? whole_value(state.first) : 0,
                                             reads_fields ? whole_value(state.second) : 0);
          save_offset(page, state, *offset);
        });
      });
  for (const char* id : kOffsetWrites)
    compat::form_dialog_wait_on(state.dialog, id);
  set_writes_enabled(state, kOffsetWrites, false);
  // A printer the agent cannot ask starts from no shift, silently.
  agent->get_print_offset(printer.uid, state.read.get(),
                          [&state](Result<dbus::PrintOffset> reported) {
                            if (reported)
                              state.reported = *reported;
                            const dbus::PrintOffset initial = initial_offset(reported);
                            show_values(state, kOffsetWrites, initial.horizontal, initial.vertical,
                                        offset_outside_note(reported));
                          });
  compat::form_dialog_present(state.dialog, main_window_of(page));
}

void open_quality_dialog(GtkWidget* page, const PrinterRef& printer) {
  const dbus::AgentHandle& agent = vexl::page::agent(page);
  if (!agent)
    return;
  auto tuning = std::make_unique<Tuning>(WeakRef<GtkWidget>(page), agent, printer);
  Tuning& state = *tuning;
  // Until the printer answers, the fields hold what "not set" shows.
  const dbus::PrintQuality unset = initial_quality(dbus::PrintQuality{});
  state.first = quality_spin(kSpeedLine, unset.speed);
  state.second = quality_spin(kDarknessLine, unset.darkness);
  GtkWidget* form = waiting_form(state, {preset_bar(state.first, state.second),
                                         quality_line(kSpeedLine, state.first),
                                         quality_line(kDarknessLine, state.second)});

  state.dialog = compat::form_dialog_new(
      {.heading = quality_heading(shown(printer.name)),
       .body = _(kQualityBody),
       .form = form,
       .responses = {{"cancel", _("Cancel")}, {"save", _("Save"), ADW_RESPONSE_SUGGESTED}},
       .default_response = "save",
       .close_response = "cancel"},
      [tuning = std::move(tuning)](GtkWidget* dialog, const std::string& response) {
        Tuning& state = *tuning;
        answer(state, dialog, kQualityWrites, response, [&](GtkWidget* page) {
          save_quality(page, state,
                       quality_to_save(whole_value(state.first), whole_value(state.second)));
        });
      });
  compat::form_dialog_wait_on(state.dialog, "save");
  set_writes_enabled(state, kQualityWrites, false);
  agent->get_print_quality(printer.uid, state.read.get(),
                           [&state](Result<dbus::PrintQuality> reported) {
                             if (!reported)
                               log_quality_read_failed(state.printer.uid, reported.error());
                             const dbus::PrintQuality initial = initial_quality(reported);
                             show_values(state, kQualityWrites, initial.speed, initial.darkness,
                                         quality_outside_note(reported));
                           });
  compat::form_dialog_present(state.dialog, main_window_of(page));
}

} // namespace vexl::printers
