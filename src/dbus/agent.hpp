// SPDX-License-Identifier: GPL-3.0-or-later
// The agent's D-Bus interface as the panel uses it.
#pragma once

#include "base/error.hpp"
#include "base/gobj.hpp"

#include <gio/gio.h>

#include <chrono>
#include <cstdint>
#include <functional>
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

// How long a call may wait for its answer. The agent answers queries from
// memory, so a short bound soon tells a hung agent; calls that make the agent
// or a printer work (calibration, diagnostics, a print, an approval, a
// restart) get more room: a slow answer within it is still a success. Every
// call is asynchronous, so a bound never holds the window, only the control
// that waits for the answer.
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

// What a network scan found: the first printers of its reply, as many as
// were asked for, and how many the reply held in all.
struct ScanFound {
  std::vector<DiscoveredPrinter> printers;
  std::size_t found = 0;
};

// What an asynchronous call hands back. It runs on the main context of the
// thread that made the call, and never once the call's cancellable has been
// cancelled: a widget that cancels its calls in dispose is never called back.
template <class T> using Reply = std::function<void(Result<T>)>;
using Done = std::function<void(Status)>;

// Every agent method, on one session-bus connection. Each method sends its
// call and returns at once; the answer, or the error with the call's context
// on top, arrives through the handler.
class AgentProxy {
public:
  explicit AgentProxy(Ref<GDBusConnection> connection);

  GDBusConnection* connection() const { return connection_.get(); }

  void get_version(GCancellable* cancellable, Reply<std::string> done) const;
  void get_agent_health(GCancellable* cancellable, Reply<AgentHealth> done) const;
  void get_autostart_state(GCancellable* cancellable, Reply<std::string> done) const;
  void set_autostart(bool enable, GCancellable* cancellable, Done done) const;
  void request_restart(GCancellable* cancellable, Done done) const;
  void get_zpl_log_path(GCancellable* cancellable, Reply<std::string> done) const;

  void list_origins(GCancellable* cancellable, Reply<std::vector<OriginEntry>> done) const;
  void approve(std::string_view origin, GCancellable* cancellable, Done done) const;
  void revoke(std::string_view origin, GCancellable* cancellable, Done done) const;

  void list_printers(GCancellable* cancellable, Reply<std::vector<PrinterInfo>> done) const;
  void get_printer_dpi(std::string_view uid, GCancellable* cancellable,
                       Reply<std::uint16_t> done) const;
  void get_printer_dimensions(std::string_view uid, GCancellable* cancellable,
                              Reply<PrinterDimensions> done) const;
  void get_media_size(std::string_view uid, GCancellable* cancellable,
                      Reply<MediaSize> done) const;
  void get_printer_status(std::string_view uid, GCancellable* cancellable,
                          Reply<PrinterStatus> done) const;
  void calibrate(std::string_view uid, GCancellable* cancellable, Done done) const;
  void get_diagnostics(std::string_view uid, GCancellable* cancellable,
                       Reply<std::string> done) const;
  void get_print_offset(std::string_view uid, GCancellable* cancellable,
                        Reply<PrintOffset> done) const;
  void set_print_offset(std::string_view uid, std::int32_t horizontal, std::int32_t vertical,
                        GCancellable* cancellable, Done done) const;
  void get_print_quality(std::string_view uid, GCancellable* cancellable,
                         Reply<PrintQuality> done) const;
  void set_print_quality(std::string_view uid, std::uint8_t speed, std::uint8_t darkness,
                         GCancellable* cancellable, Done done) const;
  void print_zpl(std::string_view uid, std::string_view zpl, GCancellable* cancellable,
                 Done done) const;

  // Decodes at most `most` of the printers found; the others are only counted.
  void scan_network_printers(const std::vector<std::string>& extra, std::size_t most,
                             GCancellable* cancellable, Reply<ScanFound> done) const;
  void add_network_printer(std::string_view name, std::string_view host, std::uint16_t port,
                           GCancellable* cancellable, Reply<std::string> done) const;
  void remove_network_printer(std::string_view uid, GCancellable* cancellable, Done done) const;

  // Sends one method call; `done` gets the reply body, or the error with
  // `context` on top. `reply_type` null: the body is not read.
  void call(const char* method, GVariant* arguments, const GVariantType* reply_type,
            std::string context, std::chrono::milliseconds bound, GCancellable* cancellable,
            Reply<VariantPtr> done) const;

  // The same call, waiting for its answer on the calling thread. Only for
  // the start-up probe, before any window is shown.
  Result<VariantPtr> call_blocking(const char* method, GVariant* arguments,
                                   const GVariantType* reply_type, std::string context,
                                   std::chrono::milliseconds bound) const;

private:
  Ref<GDBusConnection> connection_;
};

// The shared handle: the application, the window, every page and each open
// prompt hold one. Main thread only.
using AgentHandle = std::shared_ptr<AgentProxy>;

// The list of extra scan addresses as written in the scan's error context:
// ["10.0.0.5", "a\"b"], or [] when empty.
std::string bracket_list(const std::vector<std::string>& items);

} // namespace vexl::dbus
