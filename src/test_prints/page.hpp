// SPDX-License-Identifier: GPL-3.0-or-later
// The Test Prints page.
#pragma once

#include "page/page.hpp"
#include "printer_list/printer_list.hpp"

#include <adwaita.h>

G_BEGIN_DECLS
#define VEXL_TYPE_TEST_PRINTS_PAGE (vexl_test_prints_page_get_type())
G_DECLARE_FINAL_TYPE(VexlTestPrintsPage, vexl_test_prints_page, VEXL, TEST_PRINTS_PAGE, AdwBin)
G_END_DECLS

// Shares the window's printer list with the page; without one, the page's
// first refresh makes a list of its own.
void vexl_test_prints_page_set_printer_list(VexlTestPrintsPage* self, VexlPrinterList* list);
