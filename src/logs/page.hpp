// SPDX-License-Identifier: GPL-3.0-or-later
// The Logs page.
#pragma once

#include "window/page.hpp"

#include <adwaita.h>

G_BEGIN_DECLS
#define VEXL_TYPE_LOGS_PAGE (vexl_logs_page_get_type())
G_DECLARE_FINAL_TYPE(VexlLogsPage, vexl_logs_page, VEXL, LOGS_PAGE, AdwBin)
G_END_DECLS

// The window's 3-second refresh timer; the page removes it when disposed.
void vexl_logs_page_set_refresh_timer(VexlLogsPage* page, guint source_id);
