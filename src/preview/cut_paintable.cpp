// SPDX-License-Identifier: GPL-3.0-or-later
#include "preview/cut_paintable.hpp"

#include "base/gobj.hpp"

#include <vector>

// The type is declared here rather than in the header; callers see only the constructor and the
// area getter.
#define VEXL_TYPE_CUT_PAINTABLE (vexl_cut_paintable_get_type())
G_DECLARE_FINAL_TYPE(VexlCutPaintable, vexl_cut_paintable, VEXL, CUT_PAINTABLE, GObject)

namespace {

// Owned by the instance, created in init and deleted in finalize. `width` and `height` are the
// label's size in dots, at least 1, so snapshot never divides by zero.
struct CutState {
  vexl::Ref<GdkPaintable> label;
  int width = 1;
  int height = 1;
  vexl::preview::PrinterMedia media;
  std::vector<vexl::preview::Area> areas;
};

// Dims with the media's own grey, so that the cut part reads as paper the
// printer never reaches, in light and dark styles alike.
constexpr GdkRGBA kDim{0.45f, 0.45f, 0.45f, 0.55f};
// The edge: the accent red GNOME uses for destructive actions.
constexpr GdkRGBA kEdge{0.88f, 0.11f, 0.14f, 1.0f};

} // namespace

struct _VexlCutPaintable {
  GObject parent_instance;
  CutState* state;
};

static void vexl_cut_paintable_paintable_init(GdkPaintableInterface* iface);

G_DEFINE_FINAL_TYPE_WITH_CODE(VexlCutPaintable, vexl_cut_paintable, G_TYPE_OBJECT,
                              G_IMPLEMENT_INTERFACE(GDK_TYPE_PAINTABLE,
                                                    vexl_cut_paintable_paintable_init))

static void vexl_cut_paintable_finalize(GObject* object) {
  // The state is deleted before chaining up, while the instance is still intact.
  delete VEXL_CUT_PAINTABLE(object)->state;
  G_OBJECT_CLASS(vexl_cut_paintable_parent_class)->finalize(object);
}

static void vexl_cut_paintable_class_init(VexlCutPaintableClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = vexl_cut_paintable_finalize;
}

static void vexl_cut_paintable_init(VexlCutPaintable* self) {
  self->state = new CutState();
}

// The label is drawn to the requested size first, then every dimmed area and edge is scaled from
// dots by sx and sy. Example: a label of 800×400 dots drawn at 400×200 gives sx = sy = 0.5, so an
// area at x = 600 with a width of 200 becomes a rectangle at x = 300 with a width of 100.
static void snapshot(GdkPaintable* paintable, GdkSnapshot* snapshot, double width, double height) {
  const CutState& state = *VEXL_CUT_PAINTABLE(paintable)->state;
  gdk_paintable_snapshot(state.label.get(), snapshot, width, height);
  auto* shot = GTK_SNAPSHOT(snapshot);
  const double sx = width / state.width, sy = height / state.height;
  for (const auto& area : state.areas) {
    const graphene_rect_t rect = GRAPHENE_RECT_INIT(
        float(area.x * sx), float(area.y * sy), float(area.width * sx), float(area.height * sy));
    gtk_snapshot_append_color(shot, &kDim, &rect);
  }
  // The edges themselves, two pixels wide whatever the zoom, inside the
  // dimmed part so that nothing the printer prints is covered.
  const int print_width = state.media.print_width.value_or(state.width);
  const int label_length = state.media.label_length.value_or(state.height);
  // The vertical edge starts at the print width and runs from the top down to the label length or
  // the label's bottom, whichever is less. Example: 800 dots wide, a print width of 600, a label
  // length of 1000 on a label 400 high gives an edge at x = 600·sx, 400·sy tall.
  if (print_width < state.width) {
    const float top_to = float(std::min(label_length, state.height) * sy);
    const graphene_rect_t edge = GRAPHENE_RECT_INIT(float(print_width * sx), 0, 2, top_to);
    gtk_snapshot_append_color(shot, &kEdge, &edge);
  }
  // The horizontal edge at the label length spans only the printed width, so the two edges meet at
  // a corner rather than crossing.
  if (label_length < state.height) {
    const float across = float(std::min(print_width, state.width) * sx);
    const graphene_rect_t edge = GRAPHENE_RECT_INIT(0, float(label_length * sy), across, 2);
    gtk_snapshot_append_color(shot, &kEdge, &edge);
  }
}

// The intrinsic size comes from the label, so the picture sizes and scales it exactly as it would
// the plain texture.
static int intrinsic_width(GdkPaintable* paintable) {
  return gdk_paintable_get_intrinsic_width(VEXL_CUT_PAINTABLE(paintable)->state->label.get());
}

static int intrinsic_height(GdkPaintable* paintable) {
  return gdk_paintable_get_intrinsic_height(VEXL_CUT_PAINTABLE(paintable)->state->label.get());
}

static GdkPaintableFlags flags(GdkPaintable*) {
  // Neither size nor content ever changes after construction, so consumers may cache what they
  // draw.
  return static_cast<GdkPaintableFlags>(GDK_PAINTABLE_STATIC_SIZE | GDK_PAINTABLE_STATIC_CONTENTS);
}

static void vexl_cut_paintable_paintable_init(GdkPaintableInterface* iface) {
  iface->snapshot = snapshot;
  iface->get_intrinsic_width = intrinsic_width;
  iface->get_intrinsic_height = intrinsic_height;
  iface->get_flags = flags;
}

GdkPaintable* vexl_cut_paintable_new(GdkPaintable* label, int width_dots, int height_dots,
                                     const vexl::preview::PrinterMedia& media) {
  auto* self = VEXL_CUT_PAINTABLE(g_object_new(VEXL_TYPE_CUT_PAINTABLE, nullptr));
  CutState& state = *self->state;
  state.label = vexl::share_ref(label);
  // Clamped only for scaling; outside_areas gets the sizes exactly as passed.
  state.width = std::max(width_dots, 1);
  state.height = std::max(height_dots, 1);
  state.media = media;
  // Computed once, since the contents never change.
  state.areas = vexl::preview::outside_areas(width_dots, height_dots, media);
  return GDK_PAINTABLE(self);
}

// A reference into the instance's state, valid while the paintable lives.
const std::vector<vexl::preview::Area>& vexl_cut_paintable_get_areas(GdkPaintable* paintable) {
  return VEXL_CUT_PAINTABLE(paintable)->state->areas;
}
