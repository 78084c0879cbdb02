// SPDX-License-Identifier: GPL-3.0-or-later
#include "about/logic.hpp"

#include "base/fd.hpp"
#include "base/files.hpp"
#include "base/gobj.hpp"

#include <fmt/format.h>
#include <glib.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace vexl::about {
namespace {

using files::system_error;

bool is_scheme_char(char c) {
  return g_ascii_isalnum(c) || c == '+' || c == '-' || c == '.';
}

Result<std::uint64_t> copy_bytes(int from, int to) {
  std::array<char, 64 * 1024> buffer;
  std::uint64_t total = 0;
  for (;;) {
    const ssize_t n = ::read(from, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return system_error(errno);
    }
    if (n == 0)
      return total;
    if (auto written = files::write_all(to, {buffer.data(), static_cast<std::size_t>(n)}); !written)
      return fail(std::move(written.error()));
    total += static_cast<std::uint64_t>(n);
  }
}

} // namespace

std::string history_file_name(std::chrono::system_clock::time_point when) {
  const std::time_t seconds =
      std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(when));
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  return fmt::format("vexl-zpl-history-{:04}{:02}{:02}-{:02}{:02}.jsonl", utc.tm_year + 1900,
                     utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min);
}

std::string without_scheme(std::string_view address) {
  const auto separator = address.find("://");
  if (separator == std::string_view::npos || separator == 0 || !g_ascii_isalpha(address[0]))
    return std::string(address);
  for (char c : address.substr(0, separator))
    if (!is_scheme_char(c))
      return std::string(address);
  return std::string(address.substr(separator + 3));
}

Result<std::uint64_t> copy_history(const std::string& source, const std::string& destination) {
  Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0)
    return system_error(errno);
  std::uint64_t copied = 0;
  Status saved = files::replace_file(destination, [&](int out) -> Status {
    auto count = copy_bytes(in.get(), out);
    if (!count)
      return fail(std::move(count.error()));
    copied = *count;
    return {};
  });
  if (!saved)
    return fail(std::move(saved.error()));
  return copied;
}

} // namespace vexl::about
