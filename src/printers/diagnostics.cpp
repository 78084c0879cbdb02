// SPDX-License-Identifier: GPL-3.0-or-later
#include "printers/diagnostics.hpp"

#include "base/logging.hpp"

#include <fmt/format.h>

namespace vexl::printers {

std::string diagnostics_heading(std::string_view name) {
  return fmt::format("Diagnostics \u00b7 {}", name);
}

std::string diagnostics_failed_toast(const Error& error) {
  return "Diagnostics failed: " + error.one_line();
}

void log_diagnostics_failed(std::string_view uid, const Error& error) {
  log::warn(log::target::kPrinters, "get_diagnostics({}): {}", uid, log::one_line(error));
}

} // namespace vexl::printers
