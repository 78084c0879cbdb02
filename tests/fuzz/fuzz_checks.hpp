// SPDX-License-Identifier: GPL-3.0-or-later
// What every decoder fuzz target checks beyond "no crash": a failure worth
// a crash report when an invariant of the decoders does not hold.
#pragma once

#include "base/logging.hpp"

#include <glib.h>

#include <string>

namespace vexl::fuzz {

inline void require(bool holds) {
  if (!holds)
    __builtin_trap();
}

// Error texts end up in labels and log lines.
inline void require_utf8(const std::string& text) {
  require(g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr));
}

// The decoders may log (the demo list warns about what it drops); a fuzz
// run would otherwise spend its time writing.
inline void quiet_logging() {
  static const bool done = [] {
    log::init_with(log::Filter::parse("off", [](const std::string&) {}), false);
    return true;
  }();
  (void)done;
}

} // namespace vexl::fuzz
