// SPDX-License-Identifier: GPL-3.0-or-later
// The Domains page.
#pragma once

#include "page/page.hpp"

#include "base/error.hpp"

#include <adwaita.h>

#include <functional>
#include <string>

G_BEGIN_DECLS
#define VEXL_TYPE_ORIGINS_PAGE (vexl_origins_page_get_type())
G_DECLARE_FINAL_TYPE(VexlOriginsPage, vexl_origins_page, VEXL, ORIGINS_PAGE, AdwBin)
G_END_DECLS

// Sends Approve(origin) for the approval prompt, the page's Approve control
// waiting meanwhile; `done` gets the answer, and never runs once the page is
// gone (the window closed). Nothing is sent before the page is wired.
void vexl_origins_page_approve(VexlOriginsPage* page, const std::string& origin,
                               std::function<void(vexl::Status)> done);

// True while a ListOrigins, Approve or Revoke of the page waits for its answer.
bool vexl_origins_page_is_waiting(VexlOriginsPage* page);
