// SPDX-License-Identifier: GPL-3.0-or-later
// The Printers page.
#pragma once

#include "page/page.hpp"
#include "printer_list/printer_list.hpp"
#include "printers/usb_detect.hpp"

#include <adwaita.h>

G_BEGIN_DECLS
#define VEXL_TYPE_PRINTERS_PAGE (vexl_printers_page_get_type())
G_DECLARE_FINAL_TYPE(VexlPrintersPage, vexl_printers_page, VEXL, PRINTERS_PAGE, AdwBin)
G_END_DECLS

// Points USB detection at other places than the real ones (tests only).
void vexl_printers_page_set_usb_probe(VexlPrintersPage* self, vexl::printers::UsbProbe probe);
// Shares the window's printer list with the page; without one, the page's
// first refresh makes a list of its own.
void vexl_printers_page_set_printer_list(VexlPrintersPage* self, VexlPrinterList* list);
// The printer list the page shows (its own when it was given none).
VexlPrinterList* vexl_printers_page_get_printer_list(VexlPrintersPage* self);
