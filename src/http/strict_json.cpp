// SPDX-License-Identifier: GPL-3.0-or-later
#include "http/strict_json.hpp"

#include "base/gobj.hpp"

#include <fmt/format.h>
#include <glib.h>

#include <cstdio>

namespace vexl::json {

namespace {

// A syntax error quotes the token it stopped in, which can be a whole
// string of the agent's: keep the message short enough for one line.
constexpr std::size_t kMaxMessage = 240;

std::string shortened(std::string_view message) {
  if (message.size() <= kMaxMessage)
    return std::string(message);
  std::size_t end = kMaxMessage;
  while (end > 0 && (static_cast<unsigned char>(message[end]) & 0xC0) == 0x80)
    --end; // not inside a UTF-8 sequence
  return std::string(message.substr(0, end)) + "…";
}

// The quoted token may hold bytes that are not UTF-8.
std::string valid_utf8(const std::string& text) {
  GCharPtr valid(g_utf8_make_valid(text.c_str(), static_cast<gssize>(text.size())));
  return valid.get();
}

// The library writes "[json.exception.parse_error.101] parse error at line
// 1, column 5: <message>"; we say "<message> at line 1 column 5".
std::string describe(const nlohmann::detail::exception& error) {
  std::string_view text = error.what();
  if (const auto close = text.find("] "); text.starts_with("[json.") && close != text.npos)
    text.remove_prefix(close + 2);
  const std::string rest(text);
  std::size_t line = 0;
  std::size_t column = 0;
  int consumed = 0;
  if (std::sscanf(rest.c_str(), "parse error at line %zu, column %zu: %n", &line, &column,
                  &consumed) == 2 &&
      consumed > 0)
    return fmt::format("{} at line {} column {}", valid_utf8(shortened(text.substr(consumed))),
                       line, column);
  return valid_utf8(shortened(text));
}

} // namespace

bool StrictReader::parse_error(std::size_t, const std::string&,
                               const nlohmann::detail::exception& error) {
  return fail(describe(error));
}

bool StrictReader::passes_over(Event event) {
  if (skip_depth_ > 0) {
    if (event == Event::Start)
      ++skip_depth_;
    else if (event == Event::End)
      --skip_depth_;
    return true;
  }
  if (!skip_pending_)
    return false;
  // The parser only ever sends a value after a key, so this is that value.
  skip_pending_ = false;
  if (event == Event::Start)
    skip_depth_ = 1;
  return true;
}

bool StrictReader::fail(std::string text) {
  if (failure_.empty())
    failure_ = std::move(text);
  return false;
}

Status read_strict(std::string_view body, StrictReader& reader) {
  const bool accepted = nlohmann::json::sax_parse(body.begin(), body.end(), &reader,
                                                  nlohmann::json::input_format_t::json, true);
  if (accepted && reader.failure().empty())
    return {};
  return fail(reader.failure().empty() ? std::string("refused") : reader.failure());
}

} // namespace vexl::json
