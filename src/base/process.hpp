// SPDX-License-Identifier: GPL-3.0-or-later
// Starting local programs found on PATH.
#pragma once

#include "base/error.hpp"

#include <string>
#include <vector>

namespace vexl::process {

// How a finished program ended, rendered as "exit status: N" or "signal: N".
struct Exit {
  int raw_status = 0;
  bool success() const;
  std::string describe() const;
};

// Runs the program with inherited standard streams and waits for it. Fails
// with the operating system's error text when it cannot be started.
Result<Exit> run(const std::vector<std::string>& argv);

// Starts the program without waiting; the main loop reaps it when it ends.
Status spawn_detached(const std::vector<std::string>& argv);

} // namespace vexl::process
