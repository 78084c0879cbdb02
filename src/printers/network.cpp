// SPDX-License-Identifier: GPL-3.0-or-later
#include "printers/network.hpp"

#include "base/display_text.hpp"
#include "base/gobj.hpp"
#include "base/i18n.hpp"
#include "base/logging.hpp"
#include "printers/text.hpp"

#include <fmt/format.h>
#include <glib.h>
#include <glib/gi18n.h>

#include <algorithm>

#include <utility>

namespace vexl::printers {
namespace {

// Compared byte for byte with DiscoveredPrinter::kind, so "IPP" or "Mdns" take the default accent
// pill.
constexpr const char* kIppKind = "ipp";
constexpr const char* kMdnsKind = "mdns";
constexpr const char* kIppTooltip =
    N_("Zebra IPP-only printer (ZSB series). The agent sends ZPL inside an IPP Print-Job request — "
       "printing works, but live status / dimensions aren't available because IPP doesn't tunnel "
       "SGD host-commands.");

// Upper case without the locale: a Turkish one must not turn "ipp" into
// "İPP". Letters beyond ASCII take their full Unicode mapping.
std::string upper_case(std::string_view text) {
  std::string out;
  // ASCII bytes are handled one at a time and other bytes a UTF-8 character at a time, so `at`
  // grows by at least one on every pass and the loop ends.
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80) {
      // Only 'a' to 'z' change, by arithmetic, so 'i' always becomes 'I' and digits and
      // punctuation pass through.
      out += static_cast<char>(byte >= 'a' && byte <= 'z' ? byte - 'a' + 'A' : byte);
      ++at;
      continue;
    }
    const char* here = text.data() + at;
    // When no next character starts before the end, the rest of the text is taken as one
    // character, which ends the loop.
    const char* next = g_utf8_find_next_char(here, text.data() + text.size());
    const std::size_t length =
        next != nullptr ? static_cast<std::size_t>(next - here) : text.size() - at;
    // Upper-cases just this character's bytes; the result can be longer than its input, and
    // GCharPtr frees it.
    GCharPtr upper(g_utf8_strup(here, static_cast<gssize>(length)));
    out += upper.get();
    at += length;
  }
  return out;
}

} // namespace

std::vector<std::string> extra_targets(std::string_view entry_text) {
  const std::string_view target = trim_white_space(entry_text);
  if (target.empty())
    return {};
  return {std::string(target)};
}

// An agent's error text in the status line; the log has all of it.
constexpr std::size_t kScanStatusErrorChars = 400;

std::string scan_status(const ScanOutcome& outcome) {
  if (!outcome)
    // TRANSLATORS: {} is the error's text.
    return i18n::tr("Scan failed: {}",
                    text::readable_within(outcome.error().one_line(), kScanStatusErrorChars));
  // found is the agent's count of printers, which can exceed the printers the outcome carries.
  const std::size_t count = outcome->found;
  if (count == 0)
    return _("No Zebra printers on this LAN. If your printer is on a different subnet (e.g. "
             "10.20.30.0/24), type it in the \"Other subnet\" field above and click Scan again.");
  // ntr picks the singular or plural text by count, and count also fills {}.
  return i18n::ntr("Found {} printer. Click one to fill the fields below.",
                   "Found {} printers. Click one to fill the fields below.", count, count);
}

void log_scan_failed(const Error& error) {
  log::warn(log::target::kPrinters, "scan_network_printers: {}", log::one_line(error));
}

namespace {

std::string result_detail(const dbus::DiscoveredPrinter& printer, std::size_t max_chars) {
  // Host and firmware are each bounded by max_chars, while the port is a number printed as it
  // stands.
  std::string detail =
      fmt::format("{}:{}", text::readable_within(printer.host, max_chars), printer.port);
  if (!printer.firmware.empty())
    detail += "  \u00b7  firmware " + text::readable_within(printer.firmware, max_chars);
  if (printer.kind == kIppKind)
    detail += "  \u00b7  IPP transport (no live status probes)";
  return detail;
}

} // namespace

ScanResultView scan_result_view(const dbus::DiscoveredPrinter& printer) {
  const bool ipp = printer.kind == kIppKind;
  // Anything other than "ipp" or "mdns" gets "accent".
  const char* pill_class = ipp ? "warning" : printer.kind == kMdnsKind ? "success" : "accent";
  ScanResultView view{
      text::readable_within(printer.name, kScanTextChars),
      result_detail(printer, kScanTextChars),
      text::readable_within(
          upper_case(printer.kind.substr(0, std::min(printer.kind.size(), kScanKindChars * 4))),
          kScanKindChars),
      pill_class,
      {}};
  // Counts UTF-8 characters, not bytes, against kScanLineChars.
  const auto longer_than_a_line = [](const std::string& text) {
    return g_utf8_strlen(text.data(), static_cast<gssize>(text.size())) >
           static_cast<glong>(kScanLineChars);
  };
  // A text counts as shortened when the row's 200-character version differs from its
  // tooltip-length version, or when either row text is longer than 50 characters; a 60-character
  // name therefore gets a tooltip.
  const bool shortened = view.heading != text::readable_within(printer.name, kScanTooltipChars) ||
                         view.detail != result_detail(printer, kScanTooltipChars) ||
                         longer_than_a_line(view.heading) || longer_than_a_line(view.detail);
  if (shortened)
    view.tooltip = text::shorten_middle(text::readable_within(printer.name, kScanTooltipChars) +
                                            "\n" + result_detail(printer, kScanTooltipChars),
                                        kScanTooltipChars);
  if (ipp)
    view.tooltip += (view.tooltip.empty() ? "" : "\n\n") + std::string(_(kIppTooltip));
  return view;
}

ScanPick scan_pick(const dbus::DiscoveredPrinter& printer) {
  // Uses the tooltip bound, not the row's, so a picked name or host keeps up to kScanTooltipChars
  // characters.
  return {text::readable_within(printer.name, kScanTooltipChars),
          text::readable_within(printer.host, kScanTooltipChars)};
}

std::string scan_left_out_text(std::size_t found) {
  // With found 250 this gives "50 more printers are not shown…"; with 200 or fewer it gives an
  // empty string.
  if (found <= kMaxShownScanResults)
    return {};
  const std::size_t left_out = found - kMaxShownScanResults;
  // TRANSLATORS: below the scan's results when it found more than the dialog
  // lists; {} is how many more.
  return vexl::i18n::ntr("{} more printer is not shown. To add it, type its address in the "
                         "fields below.",
                         "{} more printers are not shown. To add one, type its address in the "
                         "fields below.",
                         left_out, left_out);
}

std::expected<AddRequest, std::string> add_request(std::string_view name_text,
                                                   std::string_view host_text, double port_value) {
  const std::string_view host = trim_white_space(host_text);
  if (host.empty())
    return std::unexpected(_(kHostRequiredToast));
  // NaN fails both tests and becomes the lowest port.
  const double port = port_value >= 1.0 ? std::min(port_value, 65535.0) : 1.0;
  // Only the host is trimmed; the name goes in as typed.
  return AddRequest{std::string(name_text), std::string(host), static_cast<std::uint16_t>(port)};
}

void log_printer_added(std::string_view reply) {
  log::info(log::target::kPrinters, "AddNetworkPrinter \u2192 {}", reply);
}

std::string added_toast(const AddRequest& request) {
  // A name of only white space falls back to the host; any other name is shown untrimmed.
  const std::string& label = trim_white_space(request.name).empty() ? request.host : request.name;
  // TRANSLATORS: {0} is the printer's name, {1}:{2} its host and port.
  return i18n::tr("Added {0} ({1}:{2})", label, request.host, request.port);
}

void log_add_failed(const Error& error) {
  log::warn(log::target::kPrinters, "add_network_printer: {}", log::one_line(error));
}

std::string add_failed_toast(const Error& error) {
  return i18n::tr("Could not add printer: {}", error.one_line());
}

std::string remove_heading(std::string_view name) {
  // TRANSLATORS: {} is the printer's name.
  return i18n::tr("Remove {}?", name);
}

std::string removed_toast(std::string_view name) {
  return i18n::tr("Removed {}", name);
}

void log_remove_failed(std::string_view uid, const Error& error) {
  log::warn(log::target::kPrinters, "remove_network_printer({}): {}", uid, log::one_line(error));
}

std::string remove_failed_toast(const Error& error) {
  return i18n::tr("Could not remove: {}", error.one_line());
}

} // namespace vexl::printers
