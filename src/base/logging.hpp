// SPDX-License-Identifier: GPL-3.0-or-later
// A small levelled logger: one line per event on standard output.
#pragma once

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

template <class... Args>
void emit(Level level, std::string_view target, fmt::format_string<Args...> format,
          Args&&... args) {
  if (enabled(level, target))
    write(level, target, fmt::format(format, std::forward<Args>(args)...));
}
template <class... Args>
void error(std::string_view target, fmt::format_string<Args...> f, Args&&... a) {
  emit(Level::Error, target, f, std::forward<Args>(a)...);
}
template <class... Args>
void warn(std::string_view target, fmt::format_string<Args...> f, Args&&... a) {
  emit(Level::Warn, target, f, std::forward<Args>(a)...);
}
template <class... Args>
void info(std::string_view target, fmt::format_string<Args...> f, Args&&... a) {
  emit(Level::Info, target, f, std::forward<Args>(a)...);
}
template <class... Args>
void debug(std::string_view target, fmt::format_string<Args...> f, Args&&... a) {
  emit(Level::Debug, target, f, std::forward<Args>(a)...);
}

} // namespace vexl::log
