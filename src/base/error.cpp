// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/error.hpp"

#include <fmt/format.h>
#include <gio/gio.h>

namespace vexl {

Error Error::from_gerror(const GError* error) {
  if (error == nullptr)
    return Error("unknown error");
  Error out("");
  if (g_dbus_error_is_remote_error(error)) {
    g_autofree char* name = g_dbus_error_get_remote_error(error);
    g_autoptr(GError) copy = g_error_copy(error);
    g_dbus_error_strip_remote_error(copy);
    const std::string message = copy->message != nullptr ? copy->message : "";
    out.chain_.front() = fmt::format("{}: {}", name, message.empty() ? "no details" : message);
  } else {
    out.chain_.front() = error->message != nullptr ? error->message : "unknown error";
  }
  out.domain_ = error->domain;
  out.code_ = error->code;
  return out;
}

std::string Error::one_line() const {
  std::string out;
  for (const auto& description : chain_) {
    if (!out.empty())
      out += ": ";
    out += description;
  }
  return out;
}

namespace {

// Continuation lines of a multi-line cause line up under its first line.
std::string indent_continuations(const std::string& text, std::size_t width) {
  std::string out;
  const std::string pad(width, ' ');
  for (char c : text) {
    out += c;
    if (c == '\n')
      out += pad;
  }
  return out;
}

} // namespace

std::string Error::multi_line() const {
  std::string out = chain_.front();
  if (chain_.size() == 1)
    return out;
  out += "\n\nCaused by:";
  if (chain_.size() == 2) {
    out += "\n    " + indent_continuations(chain_[1], 4);
    return out;
  }
  for (std::size_t i = 1; i < chain_.size(); ++i)
    out += fmt::format("\n{:>5}: {}", i - 1, indent_continuations(chain_[i], 7));
  return out;
}

} // namespace vexl
