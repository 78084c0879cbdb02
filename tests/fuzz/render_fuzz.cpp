// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer entry: any bytes as ZPL through the whole renderer. The first
// byte picks the resolution so all three are exercised.
#include "render/limits.hpp"
#include "render/render.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vexl::render::RenderOptions options;
  if (size > 0) {
    constexpr int kResolutions[] = {203, 300, 600};
    options.dpi = kResolutions[data[0] % 3];
  }
  // Small media keep runs quick; ^PW and ^LL in the input still reach the caps.
  options.print_width = 400;
  options.label_length = 300;
  options.time_limit = std::chrono::milliseconds(1000);
  const auto labels =
      vexl::render::render(std::string_view(reinterpret_cast<const char*>(data), size), options);
  if (labels)
    for (const auto& label : *labels) {
      if (label.image == nullptr)
        __builtin_trap();
      // Field boxes feed the preview's count of what the printer cuts: one
      // per field drawn, each a real rectangle, whatever the input.
      if (label.fields.size() > static_cast<std::size_t>(vexl::render::limits::kMaxFieldsPerLabel))
        __builtin_trap();
      for (const auto& box : label.fields)
        if (box.left > box.right || box.top > box.bottom)
          __builtin_trap();
    }
  return 0;
}
