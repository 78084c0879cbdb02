// SPDX-License-Identifier: GPL-3.0-or-later
// Placeholder until the encoders land: every barcode field is listed as not shown.
#include "render/barcode.hpp"

namespace vexl::render {

Result<BarcodeDrawing> draw_barcode(const BarcodeSpec&) {
  return fail("barcodes not available yet");
}

} // namespace vexl::render
