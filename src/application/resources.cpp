// SPDX-License-Identifier: GPL-3.0-or-later
#include "application/resources.hpp"

#include "base/gobj.hpp"

#include <cstddef>

namespace vexl::ui {
extern const unsigned char kBundle[];
extern const std::size_t kBundleSize;
} // namespace vexl::ui

namespace vexl::application {

Result<GResource*> register_ui_resources() {
  GBytes* bytes = g_bytes_new_static(ui::kBundle, ui::kBundleSize);
  GError* raw_error = nullptr;
  GResource* resource = g_resource_new_from_data(bytes, &raw_error);
  g_bytes_unref(bytes);
  if (resource == nullptr) {
    GErrorPtr error(raw_error);
    return fail(Error::from_gerror(error.get()).context("load resource bundle"));
  }
  g_resources_register(resource);
  return resource;
}

} // namespace vexl::application
