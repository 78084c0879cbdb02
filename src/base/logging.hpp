// SPDX-License-Identifier: GPL-3.0-or-later
// A small levelled logger: one line per event on standard output.
#pragma once

#include "base/error.hpp"

#include <fmt/format.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vexl::log {

enum class Level { Off = 0, Error, Warn, Info, Debug, Trace };

// Name of the environment variable holding the filter directives.
inline constexpr const char* kFilterVariable = "VEXL_LOG";

namespace target {
inline constexpr const char* kStartup = "brevalt_browser_linux_ui";
inline constexpr const char* kApplication = "brevalt_browser_linux_ui::application";
inline constexpr const char* kDbus = "brevalt_browser_linux_ui::dbus";
inline constexpr const char* kDbusSignals = "brevalt_browser_linux_ui::dbus_signals";
inline constexpr const char* kSettings = "brevalt_browser_linux_ui::settings";
inline constexpr const char* kOrigins = "brevalt_browser_linux_ui::origins";
inline constexpr const char* kPrinters = "brevalt_browser_linux_ui::printers";
inline constexpr const char* kDims = "brevalt_browser_linux_ui::dims";
inline constexpr const char* kTestPrints = "brevalt_browser_linux_ui::test_prints";
inline constexpr const char* kLogs = "brevalt_browser_linux_ui::logs";
inline constexpr const char* kAbout = "brevalt_browser_linux_ui::about";
inline constexpr const char* kPreview = "brevalt_browser_linux_ui::preview";
} // namespace target

// Directives "level" or "target=level", comma-separated. A target covers
// itself and every module path below it ("a::b" covers "a::b::c"); the
// longest matching target wins.
class Filter {
public:
  // Unparsable directives are skipped; `ignored` receives the line to print
  // ("ignoring `…`: reason"). No valid directive at all means "info".
  static Filter parse(std::string_view spec,
                      const std::function<void(const std::string&)>& ignored);
  bool enabled(Level level, std::string_view target) const;

private:
  struct Directive {
    std::string target;
    Level level;
  };
  std::vector<Directive> directives_; // sorted, longest target first
  Level default_level_ = Level::Info;
};

// Formats one line as written: "<RFC 3339 UTC µs>Z LEVEL target: message".
std::string format_line(std::chrono::system_clock::time_point when, Level level,
                        std::string_view target, std::string_view message, bool colour);

// Reads the filter variable and NO_COLOR and installs the process-wide sink.
// Called once, before any other thread starts.
void init();
// For tests: installs a filter and colour choice directly.
void init_with(Filter filter, bool colour);

bool enabled(Level level, std::string_view target);
void write(Level level, std::string_view target, std::string_view message);

// Text from outside (the agent, the network, the user) as a log line may
// carry it: control characters (C0, DEL, C1), bidirectional formatting
// characters and bytes that are not UTF-8 become visible escapes ("\n",
// "\u{1b}", "\x{ff}"), so no such text can start a line of its own or steer
// the terminal. Everything else stays byte for byte.
std::string escape_controls(std::string_view text);
// The same error with each of its descriptions escaped.
Error escaped_error(const Error& error);

// An error quoted in a log line in its one-line rendering. A bare Error
// argument is quoted in the multi-line rendering.
struct OneLine {
  const Error& error;
};
inline OneLine one_line(const Error& error) {
  return {error};
}

namespace detail {

// A string argument, to be escaped when it is formatted.
struct Escaped {
  std::string_view text;
};
struct MultiLine {
  const Error& error;
};

template <class T> auto loggable(const T& value) {
  if constexpr (std::is_convertible_v<const T&, std::string_view>)
    return Escaped{std::string_view(value)};
  else if constexpr (std::is_same_v<T, Error>)
    return MultiLine{value};
  else
    return value;
}
template <class T>
using Loggable = decltype(loggable(std::declval<const std::remove_cvref_t<T>&>()));

} // namespace detail

// Every string and error argument is escaped as escape_controls() says; the
// format string itself is ours and written as it stands.
template <class... Args>
void emit(Level level, std::string_view target,
          fmt::format_string<detail::Loggable<Args>...> format, Args&&... args) {
  if (enabled(level, target))
    write(level, target, fmt::format(format, detail::loggable(args)...));
}
template <class... Args>
void error(std::string_view target, fmt::format_string<detail::Loggable<Args>...> f, Args&&... a) {
  emit<Args...>(Level::Error, target, f, std::forward<Args>(a)...);
}
template <class... Args>
void warn(std::string_view target, fmt::format_string<detail::Loggable<Args>...> f, Args&&... a) {
  emit<Args...>(Level::Warn, target, f, std::forward<Args>(a)...);
}
template <class... Args>
void info(std::string_view target, fmt::format_string<detail::Loggable<Args>...> f, Args&&... a) {
  emit<Args...>(Level::Info, target, f, std::forward<Args>(a)...);
}
template <class... Args>
void debug(std::string_view target, fmt::format_string<detail::Loggable<Args>...> f, Args&&... a) {
  emit<Args...>(Level::Debug, target, f, std::forward<Args>(a)...);
}

} // namespace vexl::log

template <> struct fmt::formatter<vexl::log::detail::Escaped> : fmt::formatter<std::string_view> {
  auto format(const vexl::log::detail::Escaped& value, format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(vexl::log::escape_controls(value.text), ctx);
  }
};
template <> struct fmt::formatter<vexl::log::detail::MultiLine> : fmt::formatter<std::string_view> {
  auto format(const vexl::log::detail::MultiLine& value, format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(
        vexl::log::escaped_error(value.error).multi_line(), ctx);
  }
};
template <> struct fmt::formatter<vexl::log::OneLine> : fmt::formatter<std::string_view> {
  auto format(const vexl::log::OneLine& value, format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(
        vexl::log::escaped_error(value.error).one_line(), ctx);
  }
};
