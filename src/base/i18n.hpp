// SPDX-License-Identifier: GPL-3.0-or-later
// Translated texts built in code. `_()`, `N_()`, `C_()` and `ngettext` come
// from GLib; the two functions here fill a translated text's "{}"
// placeholders. A translation whose placeholders do not match the English
// text falls back to the English text: a broken catalogue must cost a
// language, never the panel.
#pragma once

#include <fmt/format.h>
#include <glib/gi18n.h>

#include <string>

namespace vexl::i18n {

namespace detail {
template <class... Args>
std::string format_either(const char* translated, const char* english, const Args&... args) {
  try {
    return fmt::vformat(translated, fmt::make_format_args(args...));
  } catch (const fmt::format_error&) {
    return fmt::vformat(english, fmt::make_format_args(args...));
  }
}
} // namespace detail

// The translation of `english` with its placeholders filled.
template <class... Args> std::string tr(const char* english, const Args&... args) {
  return detail::format_either(gettext(english), english, args...);
}

// The singular or plural form for `count`, translated, with its
// placeholders filled.
template <class... Args>
std::string ntr(const char* singular, const char* plural, unsigned long count,
                    const Args&... args) {
  return detail::format_either(ngettext(singular, plural, count),
                               count == 1 ? singular : plural, args...);
}

} // namespace vexl::i18n
