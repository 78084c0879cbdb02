// SPDX-License-Identifier: GPL-3.0-or-later
// Times the label renderer on a 4 × 6 in shipping label at 203 dpi with
// text, a Code 128, a QR code and a graphic: the first render of the
// process (fonts not yet loaded) and the steady state after it.
#include "render/render.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A 160 × 160 dot logo: a ring around a square, in ASCII hex.
std::string logo() {
  constexpr int kSize = 160, kRowBytes = kSize / 8;
  std::string hex;
  for (int y = 0; y < kSize; ++y)
    for (int byte = 0; byte < kRowBytes; ++byte) {
      int bits = 0;
      for (int bit = 0; bit < 8; ++bit) {
        const double u = (byte * 8 + bit + 0.5) / kSize - 0.5, v = (y + 0.5) / kSize - 0.5;
        const double r = u * u + v * v;
        if ((r >= 0.34 * 0.34 && r < 0.25) || (std::abs(u) < 0.16 && std::abs(v) < 0.16))
          bits |= 0x80 >> bit;
      }
      hex += fmt::format("{:02X}", bits);
    }
  return fmt::format("^GFA,{0},{0},{1},{2}", kRowBytes * kSize, kRowBytes, hex);
}

std::string shipping_label() {
  return "^XA^CI28^PW812^LL1218\n"
         "^FO40,40^A0N,28,28^FDFROM: Brevalt Test Warehouse^FS\n"
         "^FO40,75^A0N,24,24^FD12 Dock Road, Leeds LS1 4AP^FS\n"
         "^FO40,130^GB732,3,3^FS\n"
         "^FO40,160^A0N,40,40^FDTO: Ada Lovelace^FS\n"
         "^FO40,210^A0N,32,32^FD221B Example Street^FS\n"
         "^FO40,250^A0N,32,32^FDLondon NW1 6XE^FS\n"
         "^FO40,330^GB300,140,4^FS\n"
         "^FO70,360^A0N,90,90^FDLDS 3^FS\n"
         "^FO600,300^BQN,2,6^FDQA,https://track.example.com/1Z999AA10123456784^FS\n"
         "^BY3,3,160^FO80,540^BCN,160,Y,N,N^FD1Z999AA10123456784^FS\n"
         "^FO40,800^FB732,4,0,L^A0N,30,30^FDHandle with care. Keep dry. This side up. "
         "Deliver to the reception desk between 9 and 5.^FS\n"
         "^FO600,960" +
         logo() +
         "^FS\n"
         "^FO40,1140^A0N,22,22^FDBrevalt demo · 203 dpi^FS\n"
         "^XZ\n";
}

double milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

} // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  const std::string zpl = shipping_label();
  const vexl::render::RenderOptions options;

  const auto first_start = Clock::now();
  const auto first = vexl::render::render(zpl, options);
  const double first_ms = milliseconds(Clock::now() - first_start);
  if (!first || first->size() != 1) {
    fmt::print(stderr, "render failed: {}\n", first ? "no label" : first.error().one_line());
    return 1;
  }

  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    const auto labels = vexl::render::render(zpl, options);
    times.push_back(milliseconds(Clock::now() - start));
    if (!labels)
      return 1;
  }
  std::sort(times.begin(), times.end());
  const auto at = [&](double q) { return times[static_cast<std::size_t>(q * (times.size() - 1))]; };
  fmt::print("4x6 in at 203 dpi, {} bytes of ZPL\n", zpl.size());
  fmt::print("first render:  {:.1f} ms\n", first_ms);
  fmt::print("steady state:  median {:.2f} ms, p90 {:.2f} ms, min {:.2f} ms over {} runs\n",
             at(0.5), at(0.9), times.front(), runs);
  if (!first->front().not_shown.empty())
    fmt::print("not shown:     {}\n", fmt::join(first->front().not_shown, ", "));
  return 0;
}
