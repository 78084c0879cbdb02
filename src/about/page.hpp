// SPDX-License-Identifier: GPL-3.0-or-later
// The About page: versions, project links and the ZPL history download.
#pragma once

#include "page/page.hpp"

#include <adwaita.h>

G_BEGIN_DECLS
#define VEXL_TYPE_ABOUT_PAGE (vexl_about_page_get_type())
G_DECLARE_FINAL_TYPE(VexlAboutPage, vexl_about_page, VEXL, ABOUT_PAGE, AdwBin)
G_END_DECLS

// True from the start of a refresh until its answer has been shown.
bool vexl_about_page_is_refreshing(VexlAboutPage* page);
