// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer entry: any bytes as the agent's demo list. The list read with a
// limit of two must be the first two demos of the list read without one,
// and fail exactly when it fails, with the same text.
#include "fuzz_checks.hpp"
#include "test_prints/demos.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

using vexl::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vexl::fuzz::quiet_logging();
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const auto whole = vexl::demos::decode_demo_list(body, std::numeric_limits<std::size_t>::max());
  const auto limited = vexl::demos::decode_demo_list(body, 2);
  require(whole.has_value() == limited.has_value());
  if (!whole) {
    require(whole.error().one_line() == limited.error().one_line());
    vexl::fuzz::require_utf8(whole.error().one_line());
    return 0;
  }
  const std::size_t kept = std::min<std::size_t>(whole->demos.size(), 2);
  require(whole->left_out == 0);
  require(limited->demos.size() == kept);
  require(limited->left_out == whole->demos.size() - kept);
  require(std::equal(limited->demos.begin(), limited->demos.end(), whole->demos.begin()));
  return 0;
}
