// SPDX-License-Identifier: GPL-3.0-or-later
// The Domains page.
#pragma once

#include "page/page.hpp"

#include <adwaita.h>

G_BEGIN_DECLS
#define VEXL_TYPE_ORIGINS_PAGE (vexl_origins_page_get_type())
G_DECLARE_FINAL_TYPE(VexlOriginsPage, vexl_origins_page, VEXL, ORIGINS_PAGE, AdwBin)
G_END_DECLS
