// SPDX-License-Identifier: GPL-3.0-or-later
// The USB tab: the detection report and the permission refresh.
#include "base/gobj.hpp"
#include "compat/compat.hpp"
#include "page/page.hpp"
#include "printer_list/printer_list.hpp"
#include "printers/dialog_parts.hpp"
#include "printers/dialogs.hpp"
#include "printers/page.hpp"
#include "printers/usb_permissions.hpp"

#include <glib/gi18n.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace vexl::printers {
namespace {

constexpr ReportSize kReportSize{420, 220};

void present_detection(GtkWidget* page, GtkWidget* fix_button, const UsbDetection& detection) {
  const bool offer_fix = offers_permission_fix(detection);
  std::vector<compat::DialogResponse> responses{{"close", _("Close")}};
  if (offer_fix)
    responses.push_back({"fix", _("Refresh permissions"), ADW_RESPONSE_SUGGESTED});
  GtkWidget* dialog = compat::form_dialog_new(
      {.heading = detection_heading(detection),
       .body = detection.summary,
       .form = report_box(page, detection.report, kReportSize, _(kReportCopiedToast)),
       .responses = std::move(responses),
       .default_response = offer_fix ? "fix" : nullptr,
       .close_response = "close"},
      [fix = WeakRef<GtkWidget>(fix_button)](GtkWidget*, const std::string& response) {
        if (response != "fix")
          return;
        if (auto button = fix.lock())
          g_signal_emit_by_name(button.get(), "clicked");
      });
  compat::form_dialog_present(dialog, main_window_of(page));
}

// Runs `then` once the list call that runs now has answered, unless the
// page's operations are cancelled by then.
void after_listing(VexlPrinterList* list, GCancellable* operations, std::function<void()> then) {
  struct Waiter {
    Ref<GCancellable> operations;
    std::function<void()> then;
    gulong handler = 0;
  };
  auto* waiter = new Waiter{share_ref(operations), std::move(then)};
  waiter->handler = g_signal_connect_data(
      list, "refreshed", G_CALLBACK(+[](VexlPrinterList* list, Waiter* waiter) {
        // Disconnecting frees the waiter: keep what runs next.
        const bool cancelled = g_cancellable_is_cancelled(waiter->operations.get());
        auto then = std::move(waiter->then);
        g_signal_handler_disconnect(list, waiter->handler);
        if (!cancelled)
          then();
      }),
      waiter, [](gpointer data, GClosure*) { delete static_cast<Waiter*>(data); },
      G_CONNECT_DEFAULT);
}

} // namespace

void show_usb_detection(GtkWidget* page, GtkWidget* detect_button, GtkWidget* fix_button,
                        const UsbProbe& probe) {
  if (!start_waiting(detect_button))
    return;
  // The buttons are the page's own: an answer that finds them is one that
  // comes while the page is alive, which the page's operations ensure.
  GCancellable* operations = page_operations(page);
  auto detect = [page, detect_button, fix_button, probe, operations] {
    detect_usb(probe, operations, [page, detect_button, fix_button](UsbDetection detection) {
      present_detection(page, fix_button, detection);
      // The dialog does not block: Detect works again while it is open.
      stop_waiting(detect_button);
    });
  };
  // The list is current while the user reads the report, and the agent has
  // looked at the USB bus before lsusb and the device nodes are read: the
  // detection waits for the refresh's list call.
  vexl_page_refresh(VEXL_PAGE(page));
  VexlPrinterList* list = VEXL_IS_PRINTERS_PAGE(page)
                              ? vexl_printers_page_get_printer_list(VEXL_PRINTERS_PAGE(page))
                              : nullptr;
  if (list == nullptr || !vexl_printer_list_is_listing(list)) {
    detect();
    return;
  }
  after_listing(list, operations, std::move(detect));
}

void refresh_usb_permissions(GtkWidget* page, GtkWidget* button, GCancellable* cancellable) {
  // Waiting while pkexec runs; the detection dialog's answer clicks the
  // button by signal, and must not start a second run either.
  if (!start_waiting(button))
    return;
  run_permission_command(
      permission_command(), cancellable,
      [page = std::make_shared<WeakRef<GtkWidget>>(page),
       button = std::make_shared<WeakRef<GtkWidget>>(button)](PermissionOutcome outcome) {
        if (auto alive = button->lock())
          stop_waiting(alive.get());
        log_permission_outcome(outcome);
        auto alive = page->lock();
        if (!alive)
          return;
        vexl::page::toast(alive.get(), permission_toast(outcome));
        if (refreshes_after(outcome))
          vexl_page_refresh(VEXL_PAGE(alive.get()));
      });
}

} // namespace vexl::printers
