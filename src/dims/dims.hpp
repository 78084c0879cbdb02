// SPDX-License-Identifier: GPL-3.0-or-later
// A printer's resolution, printhead and label dimensions and live status:
// the query that fills them on a worker thread, the worker itself, and the
// subtitle a printer row shows with them.
#pragma once

#include "base/channel.hpp"
#include "base/error.hpp"
#include "base/gobj.hpp"
#include "base/logging.hpp"
#include "dbus/agent.hpp"
#include "dbus/connect.hpp"

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexl::dims {

// Widths and lengths in dots, the resolution in dots per inch; 0 means the
// agent did not report the value.
struct PrinterDims {
  std::vector<std::string> errors;
  std::vector<std::string> warnings;
  std::uint32_t dpi = 0;
  std::uint32_t head_width = 0;
  std::uint32_t print_width = 0;  // the configured ^PW
  std::uint32_t label_length = 0; // 0 also when not calibrated
  std::optional<bool> ready;      // absent when the status query failed
  bool operator==(const PrinterDims&) const = default;
};

// Asks the agent for one printer's resolution, dimensions (falling back to
// the media size) and status, one call after the other. Never fails: a
// failed call leaves its fields as they start and is logged.
PrinterDims query_dims(const dbus::AgentProxy& agent, std::string_view uid);

// The identity line of the printer, then, each on a line of its own, the
// dimension line and the status line when there is something to show.
// A printer's fields, and a record's error and warning texts, as a widget
// shows them: control, bidirectional and invisible characters made visible.
// The uid a row keeps for matching stays raw.
dbus::PrinterInfo shown(const dbus::PrinterInfo& printer);
PrinterDims shown(PrinterDims dims);

std::string summary_line(const dbus::PrinterInfo& printer, const PrinterDims& dims);
// Without a record: the identity line alone.
std::string summary_line(const dbus::PrinterInfo& printer);

// The icon a row shows under its printer icon.
enum class StatusVerdict { None, Warning, Error };
// Error when the printer says it is not ready, else Warning when it reports
// warnings. Error texts alone do not make an icon.
StatusVerdict status_verdict(const PrinterDims& dims);

struct StatusIconView {
  const char* icon;
  const char* style_class;
  bool operator==(const StatusIconView&) const = default;
};
// The icon and style class of a verdict; nothing for None.
std::optional<StatusIconView> status_icon_view(StatusVerdict verdict);

// One message of a dimension worker. `generation` is the refresh that
// started the worker: a page drops messages of refreshes it has moved past.
struct DimsResult {
  std::uint64_t generation = 0;
  std::string uid;
  PrinterDims dims;
};

// Where a worker reports that it could not connect, and under which name.
struct WorkerLog {
  const char* target;
  const char* name;
};
inline constexpr WorkerLog kPrintersWorker{log::target::kPrinters, "worker"};
inline constexpr WorkerLog kTestPrintsWorker{log::target::kTestPrints, "test_prints worker"};

using ConnectFn = std::function<Result<Ref<GDBusConnection>>()>;

// Starts a detached thread that opens a session-bus connection of its own
// and sends one result per uid, in order, until the list ends or the
// receiving end is gone. When the connection (or the thread) cannot be had,
// the failure is logged and nothing is sent. Either way the channel closes
// once the worker is done.
void start_dims_worker(std::vector<std::string> uids, std::uint64_t generation,
                       Sender<DimsResult> sender, WorkerLog worker_log = kPrintersWorker,
                       ConnectFn connect = dbus::connect_session);

} // namespace vexl::dims
