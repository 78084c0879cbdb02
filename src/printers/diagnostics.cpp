// SPDX-License-Identifier: GPL-3.0-or-later
#include "printers/diagnostics.hpp"

#include "base/i18n.hpp"
#include "base/logging.hpp"

#include <fmt/format.h>

namespace vexl::printers {

std::string diagnostics_heading(std::string_view name) {
  // TRANSLATORS: a dialog's heading; {} is the printer's name.
  return i18n::tr("Diagnostics \u00b7 {}", name);
}

std::string diagnostics_failed_toast(const Error& error) {
  return i18n::tr("Diagnostics failed: {}", error.one_line());
}

void log_diagnostics_failed(std::string_view uid, const Error& error) {
  log::warn(log::target::kPrinters, "get_diagnostics({}): {}", uid, log::one_line(error));
}

} // namespace vexl::printers
