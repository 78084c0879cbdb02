// SPDX-License-Identifier: GPL-3.0-or-later
#include "page/accessible.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each row pairs an icon name with the label status_icon_label must return for it; a null label
// marks names the function must reject, such as a status icon lacking the "-symbolic" suffix.
TEST(StatusIconLabel, EachStatusIconReadsItsState) {
  struct Case {
    const char* icon;
    const char* label; // null: the icon carries no status
  };
  const Case cases[] = {
      {"emblem-ok-symbolic", "Ready"},
      {"dialog-warning-symbolic", "Warning"},
      {"dialog-error-symbolic", "Error"},
      {"content-loading-symbolic", "Loading"},
      {"printer-symbolic", nullptr},
      {"", nullptr},
      {"emblem-ok", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.icon);
    const char* label = vexl::page::status_icon_label(c.icon);
    // A null expectation is checked by pointer and the row ends there, so std::string is never
    // built from a null pointer.
    if (c.label == nullptr) {
      EXPECT_EQ(label, nullptr);
      continue;
    }
    // ASSERT rather than EXPECT stops the test before std::string(label) could read through a null
    // result.
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(std::string(label), c.label);
  }
}

} // namespace
