// SPDX-License-Identifier: GPL-3.0-or-later
#include "open_zpl/logic.hpp"

#include "base/i18n.hpp"

#include <glib/gi18n.h>

namespace vexl::open_zpl {

bool too_large(std::size_t size) {
  return size > kMaxJobBytes;
}

std::string too_large_toast(std::string_view name) {
  // TRANSLATORS: {0} is a file name, {1} a size in megabytes ("4").
  return i18n::tr("\u201c{0}\u201d is larger than {1} MB: it was not opened.", name,
                  kMaxJobBytes >> 20);
}

std::string empty_toast(std::string_view name) {
  // TRANSLATORS: {0} is a file name.
  return i18n::tr("\u201c{0}\u201d is empty: there is no label to preview.", name);
}

std::string read_failed_toast(std::string_view name, const Error& error) {
  // TRANSLATORS: {0} is a file name, {1} the reason it could not be read.
  return i18n::tr("Couldn't open \u201c{0}\u201d: {1}", name, error.one_line());
}

std::string clipboard_empty_toast() {
  return _("The clipboard holds no text to preview.");
}

std::string pasted_title() {
  return _("Pasted ZPL");
}

std::string file_stem(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0)
    return std::string(name);
  return std::string(name.substr(0, dot));
}

} // namespace vexl::open_zpl
