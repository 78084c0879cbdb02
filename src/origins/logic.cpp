// SPDX-License-Identifier: GPL-3.0-or-later
#include "origins/logic.hpp"

#include "base/display_text.hpp"
#include "base/i18n.hpp"
#include "base/strings.hpp"

#include "base/gobj.hpp"

#include <fmt/format.h>
#include <glib/gi18n.h>

#include <algorithm>
#include <limits>
#include <memory>

namespace vexl::origins {

namespace {

// GLib's test plus NEL (U+0085), the one character of Unicode's White_Space
// property that g_unichar_isspace leaves out.
bool is_white_space(gunichar c) {
  return g_unichar_isspace(c) || c == 0x85;
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t start = text.size();
  std::size_t end = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const char* here = text.data() + at;
    const gunichar c = g_utf8_get_char_validated(here, static_cast<gssize>(text.size() - at));
    // Bytes that are not UTF-8 count as text, one at a time.
    const bool valid = c != static_cast<gunichar>(-1) && c != static_cast<gunichar>(-2);
    const std::size_t length = valid ? static_cast<std::size_t>(g_utf8_next_char(here) - here) : 1;
    if (!valid || !is_white_space(c)) {
      start = std::min(start, at);
      end = at + length;
    }
    at += length;
  }
  return start < end ? text.substr(start, end - start) : std::string_view();
}

struct DateTimeUnref {
  void operator()(GDateTime* d) const { g_date_time_unref(d); }
};
using DateTimePtr = std::unique_ptr<GDateTime, DateTimeUnref>;

DateTimePtr local_date(std::uint64_t seconds) {
  // Beyond gint64 no zone has a date; converting would wrap to the past.
  if (seconds > static_cast<std::uint64_t>(std::numeric_limits<gint64>::max()))
    return nullptr;
  return DateTimePtr(g_date_time_new_from_unix_local(static_cast<gint64>(seconds)));
}

} // namespace

std::optional<std::string> normalise_origin(std::string_view text) {
  const std::string_view trimmed = trim_white_space(text);
  const std::size_t separator = trimmed.find("://");
  if (separator == std::string_view::npos)
    return std::nullopt;
  const std::string scheme = ascii_lower(trimmed.substr(0, separator));
  if (scheme != "http" && scheme != "https")
    return std::nullopt;
  const std::string_view remainder = trimmed.substr(separator + 3);
  const std::string_view host = remainder.substr(0, remainder.find('/'));
  if (host.empty())
    return std::nullopt;
  return scheme + "://" + ascii_lower(host);
}

std::string format_date(GDateTime* when, const char* pattern) {
  char* text = g_date_time_format(when, pattern);
  return text != nullptr ? take_string(text) : std::string(_("Invalid date"));
}

std::string approval_date(std::uint64_t seconds) {
  const DateTimePtr when = local_date(seconds);
  if (!when)
    return "@" + std::to_string(seconds);
  return format_date(when.get(), "%Y-%m-%d %H:%M");
}

std::string row_subtitle(std::uint64_t approved_at, std::string_view source) {
  // TRANSLATORS: {0} is a date ("2025-03-01 14:07"), {1} where the
  // approval came from ("prompt").
  return i18n::tr("Approved {0} \u00b7 source: {1}", approval_date(approved_at),
                  text::readable_within(source, kRowSourceChars));
}

std::string row_title(std::string_view origin) {
  return text::readable(text::shorten_middle(origin, kRowOriginChars));
}

std::optional<std::string> row_tooltip(std::string_view origin) {
  if (text::shorten_middle(origin, kRowOriginChars).size() == origin.size())
    return std::nullopt;
  return text::readable_within(origin, kRowTooltipChars);
}

std::string left_out_text(std::size_t left_out) {
  if (left_out == 0)
    return {};
  // TRANSLATORS: below the list of approved origins when the agent listed
  // more than the page shows; {} is how many more.
  return vexl::i18n::ntr("{} more origin is not shown", "{} more origins are not shown", left_out,
                         left_out);
}

} // namespace vexl::origins
