// SPDX-License-Identifier: GPL-3.0-or-later
// What one action logged, for tests of log lines.
#pragma once

#include "base/logging.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace vexl::test {

// The lines `action` wrote at level info and above, without the first
// line's timestamp and without colours.
inline std::string logged(const std::function<void()>& action) {
  log::init_with(log::Filter::parse("info", [](const std::string&) {}), false);
  ::testing::internal::CaptureStdout();
  action();
  const std::string out = ::testing::internal::GetCapturedStdout();
  const auto z = out.find("Z ");
  return z == std::string::npos ? out : out.substr(z + 2);
}

} // namespace vexl::test
