// SPDX-License-Identifier: GPL-3.0-or-later
// The Test Prints page.
#pragma once

#include "dbus/agent.hpp"

#include <adwaita.h>

G_BEGIN_DECLS
#define VEXL_TYPE_TEST_PRINTS_PAGE (vexl_test_prints_page_get_type())
G_DECLARE_FINAL_TYPE(VexlTestPrintsPage, vexl_test_prints_page, VEXL, TEST_PRINTS_PAGE, AdwBin)
G_END_DECLS

// Hands the page the agent (an existing one is kept) and connects its controls.
void vexl_test_prints_page_wire(VexlTestPrintsPage* page, const vexl::dbus::AgentHandle& agent);
// Reloads the page from the agent; does nothing before the page is wired.
void vexl_test_prints_page_refresh(VexlTestPrintsPage* page);
