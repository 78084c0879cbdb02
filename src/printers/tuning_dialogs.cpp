// SPDX-License-Identifier: GPL-3.0-or-later
// A printer row's print offset and print quality dialogs.
#include "base/gobj.hpp"
#include "compat/compat.hpp"
#include "printers/dialog_parts.hpp"
#include "printers/dialogs.hpp"
#include "printers/offset.hpp"
#include "printers/quality.hpp"
#include "page/page.hpp"

#include <cstdint>
#include <string>

namespace vexl::printers {
namespace {

// The vertical box that holds a tuning dialog's lines.
GtkWidget* form_box() {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_widget_set_margin_top(box, 12);
  gtk_widget_set_margin_bottom(box, 4);
  return box;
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
  gtk_box_append(GTK_BOX(line), GTK_WIDGET(spin));
  gtk_box_append(GTK_BOX(line), hint);
  return line;
}

void save_offset(GtkWidget* page, const dbus::AgentHandle& agent, const PrinterRef& printer,
                 dbus::PrintOffset offset) {
  const auto saved = agent->set_print_offset(printer.uid, offset.horizontal, offset.vertical);
  if (!saved) {
    log_offset_failed(printer.uid, saved.error());
    vexl::page::toast(page, offset_failed_toast(saved.error()));
    return;
  }
  vexl::page::toast(page, offset_saved_toast(printer.name, offset));
  vexl_page_refresh(VEXL_PAGE(page));
}

// --- Print quality --------------------------------------------------------------

GtkWidget* quality_line(const QualityLine& line, GtkSpinButton* spin) {
  GtkWidget* texts = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  gtk_widget_set_hexpand(texts, TRUE);
  gtk_box_append(GTK_BOX(texts), plain_label(line.title));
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
  gtk_box_append(GTK_BOX(bar), plain_label("Presets:", {"dim-label", "caption"}));
  for (const QualityPreset& preset : kQualityPresets) {
    GtkWidget* button = gtk_button_new_with_label(preset.label);
    gtk_widget_add_css_class(button, "flat");
    g_signal_connect_data(
        button, "clicked", G_CALLBACK(+[](GtkButton*, PresetTarget* target) {
          gtk_spin_button_set_value(target->speed, target->preset.speed);
          gtk_spin_button_set_value(target->darkness, target->preset.darkness);
        }),
        new PresetTarget{preset, speed, darkness},
        [](gpointer target, GClosure*) { delete static_cast<PresetTarget*>(target); },
        G_CONNECT_DEFAULT);
    gtk_box_append(GTK_BOX(bar), button);
  }
  return bar;
}

void save_quality(GtkWidget* page, const dbus::AgentHandle& agent, const PrinterRef& printer,
                  dbus::PrintQuality quality) {
  const auto saved = agent->set_print_quality(printer.uid, quality.speed, quality.darkness);
  if (!saved) {
    log_quality_save_failed(printer.uid, saved.error());
    vexl::page::toast(page, quality_failed_toast(saved.error()));
    return;
  }
  vexl::page::toast(page, quality_saved_toast(printer.name, quality));
}

} // namespace

void open_offset_dialog(GtkWidget* page, const PrinterRef& printer) {
  const dbus::AgentHandle& agent = vexl::page::agent(page);
  if (!agent)
    return;
  // A printer the agent cannot ask starts from no shift, silently.
  const dbus::PrintOffset initial = initial_offset(agent->get_print_offset(printer.uid));
  GtkSpinButton* x = spin_button(kOffsetMin, kOffsetMax, 10, initial.horizontal);
  GtkSpinButton* y = spin_button(kOffsetMin, kOffsetMax, 10, initial.vertical);
  GtkWidget* form = form_box();
  gtk_box_append(GTK_BOX(form), offset_line(kOffsetXTitle, x));
  gtk_box_append(GTK_BOX(form), offset_line(kOffsetYTitle, y));

  GtkWidget* dialog =
      compat::form_dialog_new({.heading = offset_heading(shown(printer.name)),
                               .body = kOffsetBody,
                               .form = form,
                               .responses = {{"cancel", "Cancel"},
                                             {"reset", "Reset to 0"},
                                             {"save", "Save", ADW_RESPONSE_SUGGESTED}},
                               .default_response = "save",
                               .close_response = "cancel"},
                              // The spin buttons belong to the dialog, which outlives this handler.
                              [page = WeakRef<GtkWidget>(page), agent, printer, x,
                               y](GtkWidget*, const std::string& response) {
                                const bool reads_fields = response == "save";
                                const auto offset =
                                    offset_to_save(response, reads_fields ? whole_value(x) : 0,
                                                   reads_fields ? whole_value(y) : 0);
                                if (!offset)
                                  return;
                                if (auto alive = page.lock())
                                  save_offset(alive.get(), agent, printer, *offset);
                              });
  compat::form_dialog_present(dialog, main_window_of(page));
}

void open_quality_dialog(GtkWidget* page, const PrinterRef& printer) {
  const dbus::AgentHandle& agent = vexl::page::agent(page);
  if (!agent)
    return;
  const auto reported = agent->get_print_quality(printer.uid);
  if (!reported)
    log_quality_read_failed(printer.uid, reported.error());
  const dbus::PrintQuality initial = initial_quality(reported);
  GtkSpinButton* speed = quality_spin(kSpeedLine, initial.speed);
  GtkSpinButton* darkness = quality_spin(kDarknessLine, initial.darkness);
  GtkWidget* form = form_box();
  gtk_box_append(GTK_BOX(form), preset_bar(speed, darkness));
  gtk_box_append(GTK_BOX(form), quality_line(kSpeedLine, speed));
  gtk_box_append(GTK_BOX(form), quality_line(kDarknessLine, darkness));

  GtkWidget* dialog = compat::form_dialog_new(
      {.heading = quality_heading(shown(printer.name)),
       .body = kQualityBody,
       .form = form,
       .responses = {{"cancel", "Cancel"}, {"save", "Save", ADW_RESPONSE_SUGGESTED}},
       .default_response = "save",
       .close_response = "cancel"},
      [page = WeakRef<GtkWidget>(page), agent, printer, speed,
       darkness](GtkWidget*, const std::string& response) {
        if (response != "save")
          return;
        const dbus::PrintQuality quality =
            quality_to_save(whole_value(speed), whole_value(darkness));
        if (auto alive = page.lock())
          save_quality(alive.get(), agent, printer, quality);
      });
  compat::form_dialog_present(dialog, main_window_of(page));
}

} // namespace vexl::printers
