// SPDX-License-Identifier: GPL-3.0-or-later
// A printer's resolution, printhead and label dimensions and live status:
// the query that fills them, and the subtitle a printer row shows with them.
#pragma once

#include "dbus/agent.hpp"

#include <gio/gio.h>

#include <cstddef>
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
// the media size) and status, one call after the other, and hands the
// record to `done` on the main loop. Never fails: a failed call leaves its
// fields as they start and is logged. Once `cancellable` is cancelled no
// further call is made and `done` never runs; until then `agent` must stay.
void query_dims(const dbus::AgentProxy& agent, std::string_view uid, GCancellable* cancellable,
                std::function<void(PrinterDims)> done);

// How much of each text from the agent a printer row shows: a printer's
// fields and each error or warning, then the status line as a whole (a
// printer may report thousands). Labels wrap and measure every character
// they hold, so a huge text would stall the window; the row's tooltip holds
// more of it.
inline constexpr std::size_t kRowTextChars = 200;
inline constexpr std::size_t kRowStatusChars = 400;
inline constexpr std::size_t kRowTooltipChars = 4000;

// The identity line of the printer, then, each on a line of its own, the
// dimension line and the status line when there is something to show.
// A printer's fields, and a record's error and warning texts, as a widget
// shows them: control, bidirectional and invisible characters made visible.
// Each text is shortened in the middle to `max_chars` characters (escapes
// included). The uid a row keeps for matching stays raw.
dbus::PrinterInfo shown(const dbus::PrinterInfo& printer, std::size_t max_chars = kRowTextChars);
PrinterDims shown(PrinterDims dims, std::size_t max_chars = kRowTextChars);

// The status line is shortened in the middle to `max_status_chars`.
std::string summary_line(const dbus::PrinterInfo& printer, const PrinterDims& dims,
                         std::size_t max_status_chars = kRowStatusChars);
// Without a record: the identity line alone.
std::string summary_line(const dbus::PrinterInfo& printer);

// A printer row's tooltip: the name, then the summary as the row shows it but
// with each text bounded to kRowTooltipChars rather than kRowTextChars, and
// the whole to kRowTooltipChars. Takes the agent's texts as they came; no
// record yet: the identity line alone.
std::string row_tooltip(const dbus::PrinterInfo& printer, const PrinterDims* dims);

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

} // namespace vexl::dims
