// SPDX-License-Identifier: GPL-3.0-or-later
// The Test Prints page.
#pragma once

#include "page/page.hpp"

#include <adwaita.h>

G_BEGIN_DECLS
#define VEXL_TYPE_TEST_PRINTS_PAGE (vexl_test_prints_page_get_type())
G_DECLARE_FINAL_TYPE(VexlTestPrintsPage, vexl_test_prints_page, VEXL, TEST_PRINTS_PAGE, AdwBin)
G_END_DECLS
