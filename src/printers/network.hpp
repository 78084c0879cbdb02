// SPDX-License-Identifier: GPL-3.0-or-later
// Network printers: what the add dialog's scan shows, what it sends, and
// the texts of adding and removing.
#pragma once

#include <glib/gi18n.h>

#include "base/error.hpp"
#include "dbus/agent.hpp"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace vexl::printers {

// Add dialog.
inline constexpr const char* kAddHeading = N_("Add a network printer");
inline constexpr const char* kAddBody =
    N_("Scan the network for Zebra printers, or enter one manually below. Discovered printers "
    "click into the fields so you can rename before adding.");
inline constexpr const char* kDiscoverTitle = N_("Discover");
inline constexpr const char* kDiscoverDescription =
    N_("Click Scan to look for Zebra printers on your LAN. For a printer on a different segment, "
    "type any IP from that segment — we'll sweep its /24.");
inline constexpr const char* kExtraSegmentTitle = N_("Printer IP on another segment (optional)");
inline constexpr const char* kScanButtonLabel = N_("Scan network");
inline constexpr const char* kManualTitle = N_("Enter manually");
inline constexpr const char* kDefaultPrinterName = "Warehouse ZD421";
inline constexpr const char* kPortSubtitle =
    N_("Zebra raw socket. 9100 unless changed in printer setup.");
inline constexpr std::uint16_t kDefaultPort = 9100;

// The scan status line before, during and after a scan.
inline constexpr const char* kScanIdleStatus = N_("Click Scan to look for printers.");
inline constexpr const char* kScanningStatus = N_("Scanning…");

// The extra address typed by the user, trimmed, as the one target of the
// scan; no target when nothing is left. The agent sweeps its /24.
std::vector<std::string> extra_targets(std::string_view entry_text);

// A scan's one message: the first printers found, in the agent's order, with
// how many were found, or why the scan failed.
using ScanOutcome = Result<dbus::ScanFound>;

// "Scan failed: " and the one-line error, the no-printer advice, or
// "Found 2 printers. …".
std::string scan_status(const ScanOutcome& outcome);
// Warning "scan_network_printers: " and the one-line error.
void log_scan_failed(const Error& error);

// How much of a scan result's texts its row shows, in characters (escapes
// included); the tooltip shows up to kScanTooltipChars of them.
inline constexpr std::size_t kScanTextChars = 200;
inline constexpr std::size_t kScanKindChars = 20;
inline constexpr std::size_t kScanTooltipChars = 4000;
// About what a row's one line shows whole: a longer name or detail may give
// way to "…", so the tooltip holds them.
inline constexpr std::size_t kScanLineChars = 50;
// The most results the dialog lists; a sweep of a /24 finds far fewer.
inline constexpr std::size_t kMaxShownScanResults = 200;

// A result row of the scan. Every text is readable and bounded.
struct ScanResultView {
  std::string heading;    // the name
  std::string detail;     // host:port, firmware and the IPP note
  std::string pill;       // the kind in upper case
  const char* pill_class; // "warning" (ipp), "success" (mdns) or "accent"
  // The whole texts when the row had to shorten one, and what IPP-only
  // printers cannot do; empty for none.
  std::string tooltip;
  bool operator==(const ScanResultView&) const = default;
};
ScanResultView scan_result_view(const dbus::DiscoveredPrinter& printer);

// What a click on a result copies into the manual fields: its name and
// host, readable and within kScanTooltipChars.
struct ScanPick {
  std::string name;
  std::string host;
};
ScanPick scan_pick(const dbus::DiscoveredPrinter& printer);

// The line below results cut short at kMaxShownScanResults; empty when
// `found` fits.
std::string scan_left_out_text(std::size_t found);

// What "Add" sends: the name as typed, the host trimmed, the port within
// 1 to 65535.
struct AddRequest {
  std::string name;
  std::string host;
  std::uint16_t port = kDefaultPort;
  bool operator==(const AddRequest&) const = default;
};
inline constexpr const char* kHostRequiredToast =
    N_("Host is required — pick a discovered printer or enter one.");
// The request, or kHostRequiredToast when the host is blank.
std::expected<AddRequest, std::string> add_request(std::string_view name_text,
                                                   std::string_view host_text, double port_value);

// Info "AddNetworkPrinter → " and the agent's reply.
void log_printer_added(std::string_view reply);
// "Added <name, or the host when the name is blank> (<host>:<port>)".
std::string added_toast(const AddRequest& request);
// Warning "add_network_printer: " and the one-line error.
void log_add_failed(const Error& error);
// "Could not add printer: " and the one-line error.
std::string add_failed_toast(const Error& error);

// Removal.
// "Remove <name>?".
std::string remove_heading(std::string_view name);
inline constexpr const char* kRemoveBody =
    N_("This removes the printer from the agent's configured list. The printer itself is "
    "untouched — you can add it back any time using its host/IP.");
// "Removed <name>".
std::string removed_toast(std::string_view name);
// Warning "remove_network_printer(<uid>): " and the one-line error.
void log_remove_failed(std::string_view uid, const Error& error);
// "Could not remove: " and the one-line error.
std::string remove_failed_toast(const Error& error);

} // namespace vexl::printers
