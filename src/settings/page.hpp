// SPDX-License-Identifier: GPL-3.0-or-later
// The Status page.
#pragma once

#include "page/page.hpp"

#include <adwaita.h>

G_BEGIN_DECLS
#define VEXL_TYPE_SETTINGS_PAGE (vexl_settings_page_get_type())
G_DECLARE_FINAL_TYPE(VexlSettingsPage, vexl_settings_page, VEXL, SETTINGS_PAGE, AdwPreferencesPage)
G_END_DECLS

// True from the start of a refresh until its last answer has been shown.
bool vexl_settings_page_is_refreshing(VexlSettingsPage* page);
