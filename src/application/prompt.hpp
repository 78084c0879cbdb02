// SPDX-License-Identifier: GPL-3.0-or-later
// The "Authorise printing?" prompt raised for an origin the agent reports.
#pragma once

#include "application/application.hpp"

#include <string>

namespace vexl::application {

std::string approval_body(const std::string& origin);

// Brings the window forward and stacks a new prompt over it for the origin.
// A request that finds no window or no agent handle is dropped.
void prompt_approval(VexlApplication* application, const std::string& origin);

} // namespace vexl::application
