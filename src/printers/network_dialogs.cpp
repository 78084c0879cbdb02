// SPDX-License-Identifier: GPL-3.0-or-later
// Adding a network printer (scan, pick or type) and removing one.
#include "base/cancellable.hpp"
#include "base/gobj.hpp"
#include "compat/compat.hpp"
#include "page/page.hpp"
#include "printers/dialog_parts.hpp"
#include "printers/dialogs.hpp"
#include "printers/logic.hpp"
#include "printers/network.hpp"
#include "printers/scan_list.hpp"

#include <adwaita.h>
#include <glib/gi18n.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vexl::printers {
namespace {

// The add dialog's state, shared by its handlers. The widgets belong to the
// dialog; the handlers that hold this go away with it, and with it goes the
// scan: a sweep that never answers ends with its dialog.
struct AddDialog {
  // Weak, so an open dialog does not keep the page alive; add_printer closes the dialog without
  // sending when the page is gone.
  WeakRef<GtkWidget> page;
  dbus::AgentHandle agent;
  // Passed to every scan request and cancelled on any response of the dialog.
  Cancellable scan;
  // These widget pointers are set by discovery_part and manual_part before any handler can run;
  // the dialog's widgets own them.
  GtkWidget* scan_button = nullptr;
  GtkLabel* status = nullptr;
  GtkWidget* results = nullptr; // the scan_list
  GtkWidget* extra_row = nullptr;
  GtkWidget* name_row = nullptr;
  GtkWidget* host_row = nullptr;
  GtkWidget* port_row = nullptr;
};
using SharedDialog = std::shared_ptr<AddDialog>;

std::string text_of(GtkWidget* editable) {
  return gtk_editable_get_text(GTK_EDITABLE(editable));
}

// Markup is off so titles show literally; address rows ask for URL input.
GtkWidget* entry_row(const char* title, bool address) {
  GtkWidget* row = adw_entry_row_new();
  adw_preferences_row_set_use_markup(ADW_PREFERENCES_ROW(row), FALSE);
  adw_preferences_row_set_title(ADW_PREFERENCES_ROW(row), title);
  if (address)
    adw_entry_row_set_input_purpose(ADW_ENTRY_ROW(row), GTK_INPUT_PURPOSE_URL);
  return row;
}

GtkWidget* group(const char* title, const char* description) {
  GtkWidget* group = adw_preferences_group_new();
  adw_preferences_group_set_title(ADW_PREFERENCES_GROUP(group), title);
  if (description != nullptr)
    adw_preferences_group_set_description(ADW_PREFERENCES_GROUP(group), description);
  return group;
}

void show_scan_outcome(const SharedDialog& dialog, ScanOutcome outcome) {
  // The status is set first in both cases. On failure Scan is offered again at once; on success it
  // stays waiting until scan_list_show reports the last row listed.
  gtk_label_set_text(dialog->status, scan_status(outcome).c_str());
  if (!outcome) {
    stop_waiting(dialog->scan_button);
    return;
  }
  // Scan is offered again once the last result is listed.
  scan_list_show(dialog->results, std::move(outcome->printers), outcome->found,
                 [weak = std::weak_ptr(dialog)] {
                   // Only a weak pointer is held, so a list still filling keeps no closed dialog's
                   // state alive.
                   if (const SharedDialog alive = weak.lock())
                     stop_waiting(alive->scan_button);
                 });
}

void start_scan(const SharedDialog& dialog) {
  // When start_waiting gives false, nothing is sent and the status is left as it stands.
  if (!start_waiting(dialog->scan_button))
    return;
  gtk_label_set_text(dialog->status, _(kScanningStatus));
  // The previous results go before the new sweep starts.
  scan_list_clear(dialog->results);
  // The sweep takes as long as it takes; the window stays responsive meanwhile.
  // Only the results the list shows are decoded; the others are counted.
  dialog->agent->scan_network_printers(extra_targets(text_of(dialog->extra_row)),
                                       kMaxShownScanResults, dialog->scan.get(),
                                       [weak = std::weak_ptr(dialog)](ScanOutcome outcome) {
                                         // Failures are logged even when the dialog has closed;
                                         // only a live dialog shows the outcome.
                                         if (!outcome)
                                           log_scan_failed(outcome.error());
                                         if (const SharedDialog alive = weak.lock())
                                           show_scan_outcome(alive, std::move(outcome));
                                       });
}

// --- The dialog -------------------------------------------------------------------

GtkWidget* discovery_part(const SharedDialog& shared) {
  AddDialog& dialog = *shared;
  dialog.extra_row = entry_row(_(kExtraSegmentTitle), true);
  GtkWidget* discover = group(_(kDiscoverTitle), _(kDiscoverDescription));
  adw_preferences_group_add(ADW_PREFERENCES_GROUP(discover), dialog.extra_row);

  dialog.scan_button = gtk_button_new_with_label(_(kScanButtonLabel));
  gtk_widget_add_css_class(dialog.scan_button, "suggested-action");
  gtk_widget_set_halign(dialog.scan_button, GTK_ALIGN_END);
  gtk_widget_set_margin_top(dialog.scan_button, 4);

  GtkWidget* status = plain_label(_(kScanIdleStatus), {"caption", "dim-label"});
  gtk_label_set_xalign(GTK_LABEL(status), 0);
  gtk_widget_set_margin_top(status, 4);
  gtk_widget_set_margin_start(status, 4);
  dialog.status = GTK_LABEL(status);

  // What a pick copies into the manual fields: the texts as the row shows
  // them, so that what is added is what the user saw.
  dialog.results = scan_list_new(
      [weak = std::weak_ptr(shared)](const dbus::DiscoveredPrinter& printer) {
        const SharedDialog dialog = weak.lock();
        if (!dialog)
          return;
        const ScanPick pick = scan_pick(printer);
        gtk_editable_set_text(GTK_EDITABLE(dialog->name_row), pick.name.c_str());
        gtk_editable_set_text(GTK_EDITABLE(dialog->host_row), pick.host.c_str());
        compat::spin_row_set_value(dialog->port_row, printer.port);
      });

  GtkWidget* part = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  // The order of this list is the order on screen: group, Scan button, status, results.
  for (GtkWidget* child : {discover, dialog.scan_button, status, dialog.results})
    gtk_box_append(GTK_BOX(part), child);
  return part;
}

GtkWidget* manual_part(AddDialog& dialog) {
  dialog.name_row = entry_row(_("Name"), false);
  // The name row starts with kDefaultPrinterName, which is not translated.
  gtk_editable_set_text(GTK_EDITABLE(dialog.name_row), kDefaultPrinterName);
  dialog.host_row = entry_row(_("Host or IP"), true);
  dialog.port_row =
      compat::spin_row_new(_("Port"), gtk_adjustment_new(kDefaultPort, 1, 65535, 1, 100, 0), 0);
  adw_action_row_set_subtitle(ADW_ACTION_ROW(dialog.port_row), _(kPortSubtitle));

  GtkWidget* manual = group(_(kManualTitle), nullptr);
  for (GtkWidget* row : {dialog.name_row, dialog.host_row, dialog.port_row})
    adw_preferences_group_add(ADW_PREFERENCES_GROUP(manual), row);
  return manual;
}

GtkWidget* add_form(const SharedDialog& dialog) {
  GtkWidget* form = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_widget_set_size_request(form, 580, -1);
  gtk_widget_set_margin_top(form, 12);
  gtk_widget_set_margin_bottom(form, 4);
  gtk_widget_set_hexpand(form, FALSE);
  gtk_box_append(GTK_BOX(form), discovery_part(dialog));
  gtk_box_append(GTK_BOX(form), manual_part(*dialog));
  return form;
}

// The dialog waits for the agent's answer, then closes; the outcome shows on
// the page.
void add_printer(const AddDialog& dialog, GtkWidget* widget) {
  // With the page gone, the dialog is finished and nothing is sent.
  const auto page = dialog.page.lock();
  if (!page) {
    compat::form_dialog_finish(widget);
    return;
  }
  // The row is updated before its value is read, so add_request gets the value after that update.
  compat::spin_row_update(dialog.port_row);
  const auto request = add_request(text_of(dialog.name_row), text_of(dialog.host_row),
                                   compat::spin_row_get_value(dialog.port_row));
  if (!request) {
    // A blank host closes the dialog and shows kHostRequiredToast on the page, not in the dialog.
    compat::form_dialog_finish(widget);
    vexl::page::toast(page.get(), request.error());
    return;
  }
  // The call runs under page_operations, so its answer is dropped once the page is destroyed. The
  // dialog is held by a shared weak reference and finished only while still open. The request is
  // copied so that the toast names what was sent.
  dialog.agent->add_network_printer(
      request->name, request->host, request->port, page_operations(page.get()),
      [page = page.get(), widget = std::make_shared<WeakRef<GtkWidget>>(widget),
       request = *request](Result<std::string> added) {
        if (auto open = widget->lock())
          compat::form_dialog_finish(open.get());
        if (!added) {
          log_add_failed(added.error());
          vexl::page::toast(page, add_failed_toast(added.error()));
          return;
        }
        log_printer_added(*added);
        vexl::page::toast(page, added_toast(request));
        // Refresh follows only a successful add.
        refresh_through_window(page);
      });
}

void remove_printer(GtkWidget* page, GtkWidget* widget, const dbus::AgentHandle& agent,
                    const PrinterRef& printer) {
  // Same pattern as add_printer: page_operations guards the page, a weak reference guards the
  // dialog, and the PrinterRef copy supplies the uid and name.
  agent->remove_network_printer(
      printer.uid, page_operations(page),
      [page, widget = std::make_shared<WeakRef<GtkWidget>>(widget), printer](Status removed) {
        if (auto open = widget->lock())
          compat::form_dialog_finish(open.get());
        if (!removed) {
          log_remove_failed(printer.uid, removed.error());
          vexl::page::toast(page, remove_failed_toast(removed.error()));
          return;
        }
        vexl::page::toast(page, removed_toast(printer.name));
        refresh_through_window(page);
      });
}

} // namespace

void open_add_network_dialog(GtkWidget* page, GtkWidget* add_button) {
  // The button stays insensitive while the dialog is built and is restored on both exits.
  gtk_widget_set_sensitive(add_button, FALSE);
  const dbus::AgentHandle& agent = vexl::page::agent(page);
  // Without an agent handle nothing opens.
  if (!agent) {
    gtk_widget_set_sensitive(add_button, TRUE);
    return;
  }
  auto dialog = std::make_shared<AddDialog>(WeakRef<GtkWidget>(page), agent);
  GtkWidget* form = add_form(dialog);
  // The heap copy of the shared state is deleted by the destroy notify, which keeps AddDialog
  // alive as long as the handler stays connected.
  g_signal_connect_data(
      dialog->scan_button, "clicked",
      G_CALLBACK(+[](GtkButton*, SharedDialog* shared) { start_scan(*shared); }),
      new SharedDialog(dialog),
      [](gpointer shared, GClosure*) { delete static_cast<SharedDialog*>(shared); },
      G_CONNECT_DEFAULT);

  // The response handler holds its own copy of the shared state for the dialog's lifetime.
  GtkWidget* widget = compat::form_dialog_new(
      {.heading = _(kAddHeading),
       .body = _(kAddBody),
       .form = form,
       .responses = {{"cancel", _("Cancel")}, {"add", _("Add"), ADW_RESPONSE_SUGGESTED}},
       .default_response = "add",
       .close_response = "cancel"},
      [dialog](GtkWidget* widget, const std::string& response) {
        // Whatever the answer, the dialog stops listening for the sweep.
        dialog->scan.cancel();
        // Every path after "add" ends in form_dialog_finish: a gone page, a blank host, or the
        // agent's answer.
        if (response == "add")
          add_printer(*dialog, widget);
      });
  compat::form_dialog_wait_on(widget, "add");
  // main_window_of gives null when the page is not inside the main window.
  compat::form_dialog_present(widget, main_window_of(page));
  gtk_widget_set_sensitive(add_button, TRUE);
}

void confirm_removal(GtkWidget* page, const PrinterRef& printer) {
  const dbus::AgentHandle& agent = vexl::page::agent(page);
  if (!agent)
    return;
  // The heading passes the name through shown(); "cancel" is the default so that Enter never
  // removes.
  GtkWidget* dialog = compat::form_dialog_new(
      {.heading = remove_heading(shown(printer.name)),
       .body = _(kRemoveBody),
       .responses = {{"cancel", _("Cancel")}, {"remove", _("Remove"), ADW_RESPONSE_DESTRUCTIVE}},
       .default_response = "cancel",
       .close_response = "cancel"},
      [page = WeakRef<GtkWidget>(page), agent, printer](GtkWidget* dialog,
                                                        const std::string& response) {
        if (response != "remove")
          return;
        // A page gone by the time of the click finishes the dialog with no request sent.
        if (auto alive = page.lock())
          remove_printer(alive.get(), dialog, agent, printer);
        else
          compat::form_dialog_finish(dialog);
      });
  compat::form_dialog_wait_on(dialog, "remove");
  compat::form_dialog_present(dialog, main_window_of(page));
}

} // namespace vexl::printers
