// SPDX-License-Identifier: GPL-3.0-or-later
// A label as the printer will print it on its media: the label's texture,
// with what lies past the printer's print width and label length dimmed
// behind a clear edge. Scales as a texture does.
#pragma once

#include "preview/logic.hpp"

#include <gtk/gtk.h>

// Holds a reference on `label`. With media that leaves nothing out, it
// draws the label alone.
GdkPaintable* vexl_cut_paintable_new(GdkPaintable* label, int width_dots, int height_dots,
                                     const vexl::preview::PrinterMedia& media);
// The areas it dims, in dots; for tests.
const std::vector<vexl::preview::Area>& vexl_cut_paintable_get_areas(GdkPaintable* paintable);
