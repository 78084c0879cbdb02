// SPDX-License-Identifier: GPL-3.0-or-later
// The diagnostics dialog's texts.
#pragma once

#include <glib/gi18n.h>

#include "base/error.hpp"

#include <string>
#include <string_view>

namespace vexl::printers {

// "Diagnostics · <name>".
std::string diagnostics_heading(std::string_view name);
inline constexpr const char* kDiagnosticsBody =
    N_("Output of every available ZPL status / configuration query. Use Copy to paste into a "
    "support ticket.");
inline constexpr const char* kDiagnosticsCopiedToast = N_("Diagnostics copied to clipboard");

// "Diagnostics failed: " and the one-line error.
std::string diagnostics_failed_toast(const Error& error);
// Warning "get_diagnostics(<uid>): " and the one-line error.
void log_diagnostics_failed(std::string_view uid, const Error& error);

} // namespace vexl::printers
