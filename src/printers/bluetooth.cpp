// SPDX-License-Identifier: GPL-3.0-or-later
#include "printers/bluetooth.hpp"

#include "base/logging.hpp"

namespace vexl::printers {

std::expected<void, std::string> open_bluetooth_panel(const StartProgram& start) {
  for (const BluetoothPanel& panel : kBluetoothPanels) {
    std::vector<std::string> argv{panel.program};
    if (panel.argument != nullptr)
      argv.emplace_back(panel.argument);
    const auto started = start(argv);
    if (started)
      return {};
    if (!started.error().not_found())
      return std::unexpected(started.error().text());
  }
  return std::unexpected(kNoBluetoothPanel);
}

void log_bluetooth_failed(const std::string& failure) {
  log::warn(log::target::kPrinters, "open bluetooth settings: {}", failure);
}

} // namespace vexl::printers
