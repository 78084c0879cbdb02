// SPDX-License-Identifier: GPL-3.0-or-later
// A printer row's diagnostics report, and the Bluetooth tab's way to the
// desktop's pairing panel.
#include "base/gobj.hpp"
#include "compat/compat.hpp"
#include "page/page.hpp"
#include "printers/bluetooth.hpp"
#include "printers/diagnostics.hpp"
#include "printers/dialog_parts.hpp"
#include "printers/dialogs.hpp"

#include <glib/gi18n.h>

#include <string>
#include <utility>

namespace vexl::printers {
namespace {

constexpr ReportSize kReportSize{640, 420};

void present_diagnostics(GtkWidget* page, const PrinterRef& printer, std::string report) {
  GtkWidget* dialog = compat::form_dialog_new(
      {.heading = diagnostics_heading(shown(printer.name)),
       .body = _(kDiagnosticsBody),
       .form = report_box(page, std::move(report), kReportSize, _(kDiagnosticsCopiedToast)),
       .responses = {{"close", _("Close")}},
       .close_response = "close"},
      [](GtkWidget*, const std::string&) {});
  compat::form_dialog_present(dialog, main_window_of(page));
}

} // namespace

void show_diagnostics(GtkWidget* page, GtkWidget* button, const PrinterRef& printer) {
  const dbus::AgentHandle& agent = vexl::page::agent(page);
  if (!agent || !start_waiting(button))
    return;
  // A refresh may replace the row meanwhile; its button stays ours until the
  // answer. The answer never comes once the page is gone.
  agent->get_diagnostics(printer.uid, page_operations(page),
                         [page, button = share_ref(button), printer](Result<std::string> report) {
                           stop_waiting(button.get());
                           if (report) {
                             present_diagnostics(page, printer, std::move(*report));
                             return;
                           }
                           log_diagnostics_failed(printer.uid, report.error());
                           vexl::page::toast(page, diagnostics_failed_toast(report.error()));
                         });
}

void open_bluetooth_settings(GtkWidget* page, GtkWidget* button) {
  gtk_widget_set_sensitive(button, FALSE);
  // The panel keeps running on its own: starting it returns once the
  // program is executing, and the main loop reaps it whenever it ends.
  const auto opened = open_bluetooth_panel();
  if (opened) {
    vexl::page::toast(page, _(kBluetoothOpenedToast));
  } else {
    log_bluetooth_failed(opened.error());
    vexl::page::toast(page, _(kBluetoothFailedToast));
  }
  // Pairing happens in the desktop's panel; the group's row tells the user
  // to refresh afterwards.
  gtk_widget_set_sensitive(button, TRUE);
}

} // namespace vexl::printers
