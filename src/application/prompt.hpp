// SPDX-License-Identifier: GPL-3.0-or-later
// The "Authorise printing?" prompt raised for an origin the agent reports.
#pragma once

#include "application/application.hpp"

#include <cstddef>
#include <string>

namespace vexl::application {

// At most this many prompts are open at once; later requests wait their turn.
inline constexpr std::size_t kMaxOpenPrompts = 3;
// The body shows a longer origin as its two ends around "…".
inline constexpr std::size_t kShownOriginChars = 121;

// The prompt's body for the origin: hidden and control characters escaped,
// an overlong origin shortened in the middle.
std::string approval_body(const std::string& origin);

// Brings the window forward and shows a prompt over it for the origin, or
// queues the request while kMaxOpenPrompts are open; it is shown when an
// earlier one is answered, in arrival order. An origin that already has a
// prompt open or waiting raises no second one. A request that finds no window
// or no agent handle is dropped.
void prompt_approval(VexlApplication* application, const std::string& origin);

} // namespace vexl::application
