// SPDX-License-Identifier: GPL-3.0-or-later
// The agent's D-Bus interface as the panel uses it.
#pragma once

#include "base/error.hpp"
#include "base/gobj.hpp"

#include <gio/gio.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vexl::dbus {

inline constexpr const char* kBusName = "com.brevalt.BrowserAgent";
inline constexpr const char* kObjectPath = "/com/brevalt/BrowserAgent";
inline constexpr const char* kInterface = "com.brevalt.BrowserAgent1";
inline constexpr const char* kAgentUnit = "brevalt-browser-linux.service";
// The outermost description of every call whose proxy could not be set up.
inline constexpr const char* kProxyContext = "agent proxy";

// How long a call may keep its caller waiting. The agent answers queries
// from memory, so a quick bound keeps a hung agent from freezing the window
// for long; calls that make a printer work (calibration, diagnostics, a
// print) get more room. The network scan runs on its own worker and may
// take as long as the agent's sweep.
namespace bound {
inline constexpr std::chrono::milliseconds kQuery{5000};
// The start-up probe only asks whether anyone answers at all; a hung agent
// must not hold the first window back by more than about 25 s in total.
inline constexpr std::chrono::milliseconds kProbe{1000};
inline constexpr std::chrono::milliseconds kPrinterWork{30000};
inline constexpr std::chrono::milliseconds kUnbounded{-2}; // no limit at all
} // namespace bound

struct PrinterInfo {
  std::string uid;
  std::string name;
  std::string detail;
  std::string serial;
  bool operator==(const PrinterInfo&) const = default;
};

struct OriginEntry {
  std::string origin;
  std::string source;
  std::uint64_t approved_at = 0; // seconds since the Unix epoch
  bool operator==(const OriginEntry&) const = default;
};

struct ListenerHealth {
  bool bound = false;
  std::string address;
  std::string error;
};

struct AgentHealth {
  ListenerHealth http;
  ListenerHealth https;
};

struct PrinterStatus {
  bool ready = false;
  std::vector<std::string> errors;
  std::vector<std::string> warnings;
};

struct PrinterDimensions {
  std::uint32_t printhead_width = 0;
  std::uint32_t print_width = 0;
  std::uint32_t label_length = 0; // 0: not calibrated
};

struct MediaSize {
  std::uint32_t print_width = 0;
  std::uint32_t label_length = 0;
};

struct PrintOffset {
  std::int32_t horizontal = 0;
  std::int32_t vertical = 0;
};

struct PrintQuality {
  std::uint8_t speed = 0;    // inches per second; 0: not reported
  std::uint8_t darkness = 0; // 0: not reported
};

struct DiscoveredPrinter {
  std::string name;
  std::string host;
  std::uint16_t port = 0;
  std::string model; // carried in the reply, unused
  std::string firmware;
  std::string kind;
};

// The cause of every main-thread call made while the agent is known not to
// answer (an earlier call ran out of time).
inline constexpr const char* kNotAnswering = "agent not answering";

// Where a proxy's calls are made from.
enum class CallsFrom {
  // The GTK main thread: a call that runs out of time makes later calls fail
  // at once, until a check that does not block finds the agent answering.
  MainThread,
  // A worker thread of its own: every call waits for its own bound.
  Worker,
};

// Every agent method, on one session-bus connection. The connection itself is
// thread-safe; an AgentProxy value belongs to the thread that made it.
class AgentProxy {
public:
  explicit AgentProxy(Ref<GDBusConnection> connection, CallsFrom from = CallsFrom::MainThread);

  GDBusConnection* connection() const { return connection_.get(); }
  // A reference to the same connection for a worker thread (GDBus
  // connections are thread-safe).
  Ref<GDBusConnection> connection_for_worker() const { return connection_; }

  Result<std::string> get_version() const;
  Result<AgentHealth> get_agent_health() const;
  Result<std::string> get_autostart_state() const;
  Status set_autostart(bool enable) const;
  Status request_restart() const;
  Result<std::string> get_zpl_log_path() const;

  Result<std::vector<OriginEntry>> list_origins() const;
  Status approve(std::string_view origin) const;
  Status revoke(std::string_view origin) const;

  Result<std::vector<PrinterInfo>> list_printers() const;
  Result<std::uint16_t> get_printer_dpi(std::string_view uid) const;
  Result<PrinterDimensions> get_printer_dimensions(std::string_view uid) const;
  Result<MediaSize> get_media_size(std::string_view uid) const;
  Result<PrinterStatus> get_printer_status(std::string_view uid) const;
  Status calibrate(std::string_view uid) const;
  Result<std::string> get_diagnostics(std::string_view uid) const;
  Result<PrintOffset> get_print_offset(std::string_view uid) const;
  Status set_print_offset(std::string_view uid, std::int32_t horizontal,
                          std::int32_t vertical) const;
  Result<PrintQuality> get_print_quality(std::string_view uid) const;
  Status set_print_quality(std::string_view uid, std::uint8_t speed, std::uint8_t darkness) const;
  Status print_zpl(std::string_view uid, std::string_view zpl) const;

  Result<std::vector<DiscoveredPrinter>>
  scan_network_printers(const std::vector<std::string>& extra) const;
  Result<std::string> add_network_printer(std::string_view name, std::string_view host,
                                          std::uint16_t port) const;
  Status remove_network_printer(std::string_view uid) const;

  // Sends one method call and returns the reply body, or the error with
  // `context` on top. `reply_type` null: the body is not read.
  // A main-thread call that runs out of time makes later calls fail at once
  // (see CallsFrom), unless it is only a probe whose short bound may just
  // have been too short for a busy agent.
  enum class OnTimeout { SuspectHang, JustFail };
  Result<VariantPtr> call(const char* method, GVariant* arguments, const GVariantType* reply_type,
                          std::string context, std::chrono::milliseconds bound,
                          OnTimeout on_timeout = OnTimeout::SuspectHang) const;

  // False from a main-thread call that ran out of time until the agent is
  // found answering again; calls meanwhile fail at once with kNotAnswering.
  bool answering() const { return !hang_->suspected; }

  // What the hang guard shares with its background check (main thread only).
  struct HangGuard {
    bool suspected = false;
    bool checking = false;
  };

private:
  void suspect_hang() const;

  Ref<GDBusConnection> connection_;
  CallsFrom from_;
  std::shared_ptr<HangGuard> hang_ = std::make_shared<HangGuard>();
};

// The shared handle: the application, the window, every page and each open
// prompt hold one. Main thread only.
using AgentHandle = std::shared_ptr<AgentProxy>;

// The list of extra scan addresses as written in the scan's error context:
// ["10.0.0.5", "a\"b"], or [] when empty.
std::string bracket_list(const std::vector<std::string>& items);

} // namespace vexl::dbus
