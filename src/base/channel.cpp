// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/channel.hpp"

#include <new>

namespace vexl::detail {
namespace {

struct DrainSource {
  GSource source;
  std::function<bool()>* ready;
  std::function<bool()>* dispatch;
};

gboolean drain_prepare(GSource* source, gint* timeout) {
  *timeout = -1;
  auto* self = reinterpret_cast<DrainSource*>(source);
  return (*self->ready)() ? TRUE : FALSE;
}

gboolean drain_check(GSource* source) {
  auto* self = reinterpret_cast<DrainSource*>(source);
  return (*self->ready)() ? TRUE : FALSE;
}

gboolean drain_dispatch(GSource* source, GSourceFunc, gpointer) {
  auto* self = reinterpret_cast<DrainSource*>(source);
  return (*self->dispatch)() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void drain_finalize(GSource* source) {
  auto* self = reinterpret_cast<DrainSource*>(source);
  delete self->ready;
  delete self->dispatch;
}

GSourceFuncs drain_funcs = {drain_prepare,  drain_check, drain_dispatch,
                            drain_finalize, nullptr,     nullptr};

} // namespace

GSource* make_drain_source(std::function<bool()> ready, std::function<bool()> dispatch) {
  GSource* source = g_source_new(&drain_funcs, sizeof(DrainSource));
  auto* self = reinterpret_cast<DrainSource*>(source);
  self->ready = new std::function<bool()>(std::move(ready));
  self->dispatch = new std::function<bool()>(std::move(dispatch));
  g_source_set_name(source, "vexl channel");
  return source;
}

} // namespace vexl::detail
