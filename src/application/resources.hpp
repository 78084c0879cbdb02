// SPDX-License-Identifier: GPL-3.0-or-later
// The UI bundle compiled into the program.
#pragma once

#include "base/error.hpp"

#include <gio/gio.h>

namespace vexl::application {

// Wraps the bundle's bytes without copying and registers it process-wide.
// Fails with "load resource bundle" over the reason.
Result<GResource*> register_ui_resources();

} // namespace vexl::application
