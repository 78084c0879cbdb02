// SPDX-License-Identifier: GPL-3.0-or-later
// The add-network dialog's decisions and the removal's texts.
#include "printers/network.hpp"

#include "base/logging.hpp"

#include "../common/logged.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using namespace vexl::printers;
using vexl::Error;
using vexl::dbus::DiscoveredPrinter;
using vexl::dbus::ScanFound;

using vexl::test::logged;

TEST(NetworkScan, ExtraTargetIsTheTrimmedEntryOrNothing) {
  // Trimming includes non-breaking space, so all-blank input gives no target; anything else gives
  // exactly one.
  EXPECT_EQ(extra_targets(""), std::vector<std::string>{});
  EXPECT_EQ(extra_targets(" \t\u00a0"), std::vector<std::string>{});
  EXPECT_EQ(extra_targets("  10.20.30.7 "), std::vector<std::string>{"10.20.30.7"});
  // Not validated: the agent decides what it means.
  EXPECT_EQ(extra_targets(" not an ip, really "), std::vector<std::string>{"not an ip, really"});
}

TEST(NetworkScan, StatusForFailureNoneOneAndSeveral) {
  const Error error = Error("com.brevalt.BrowserAgent1.Error.Internal: no route")
                          .context("ScanNetworkPrinters(extra=[\"10.0.0.5\"])");
  // The fifth field is the firmware and the sixth the transport kind.
  const DiscoveredPrinter printer{"ZD421", "192.168.1.50", 9100, "", "", "raw"};
  struct Case {
    ScanOutcome outcome;
    std::string status;
  };
  // ScanFound's second member is the total found, which the status counts even when fewer printers
  // are listed. A failure shows "Scan failed: " followed by the error's context, then its message.
  const Case cases[] = {
      {std::unexpected(error), "Scan failed: ScanNetworkPrinters(extra=[\"10.0.0.5\"]): "
                               "com.brevalt.BrowserAgent1.Error.Internal: no route"},
      {ScanFound{},
       "No Zebra printers on this LAN. If your printer is on a different subnet (e.g. "
       "10.20.30.0/24), type it in the \"Other subnet\" field above and click Scan again."},
      {ScanFound{{printer}, 1}, "Found 1 printer. Click one to fill the fields below."},
      {ScanFound{{printer, printer}, 2}, "Found 2 printers. Click one to fill the fields below."},
      // All that were found count, not only those decoded to be listed.
      {ScanFound{{printer, printer}, 250},
       "Found 250 printers. Click one to fill the fields below."},
  };
  for (const Case& c : cases)
    EXPECT_EQ(scan_status(c.outcome), c.status);
  // The warning carries its level, the log target and the error as "context: message", ending in a
  // line feed.
  EXPECT_EQ(logged([&] { log_scan_failed(error); }),
            " WARN brevalt_browser_linux_ui::printers: scan_network_printers: "
            "ScanNetworkPrinters(extra=[\"10.0.0.5\"]): com.brevalt.BrowserAgent1.Error.Internal: "
            "no route\n");
}

TEST(NetworkScan, ResultRowsByKind) {
  const char* ipp_tooltip =
      "Zebra IPP-only printer (ZSB series). The agent sends ZPL inside an IPP Print-Job request "
      "— printing works, but live status / dimensions aren't available because IPP doesn't "
      "tunnel SGD host-commands.";
  struct Case {
    DiscoveredPrinter printer;
    ScanResultView view;
  };
  // The pill is the upper-cased kind. Its class is "warning" only for "ipp" and "success" only for
  // "mdns"; everything else, upper-case "IPP" included, is "accent". The detail is host:port, then
  // the firmware and the transport note separated by "  ·  ".
  const Case cases[] = {
      // A detail longer than a row's line shows whole is in the tooltip too.
      {{"ZSB-DP12", "192.168.1.77", 631, "ZSB", "", "ipp"},
       {"ZSB-DP12", "192.168.1.77:631  \u00b7  IPP transport (no live status probes)", "IPP",
        "warning",
        "ZSB-DP12\n192.168.1.77:631  \u00b7  IPP transport (no live status probes)\n\n" +
            std::string(ipp_tooltip)}},
      {{"ZD421", "zd421.local", 9100, "ZD421", "V84.20.18Z", "ipp"},
       {"ZD421",
        "zd421.local:9100  \u00b7  firmware V84.20.18Z  \u00b7  IPP transport (no live "
        "status probes)",
        "IPP", "warning",
        "ZD421\nzd421.local:9100  \u00b7  firmware V84.20.18Z  \u00b7  IPP transport (no live "
        "status probes)\n\n" +
            std::string(ipp_tooltip)}},
      {{"Zebra ZT411 on the second floor, by the loading dock", "10.0.0.8", 9100, "", "", "raw"},
       {"Zebra ZT411 on the second floor, by the loading dock", "10.0.0.8:9100", "RAW", "accent",
        "Zebra ZT411 on the second floor, by the loading dock\n10.0.0.8:9100"}},
      {{"ZT410", "10.0.0.9", 9100, "", "V75", "mdns"},
       {"ZT410", "10.0.0.9:9100  \u00b7  firmware V75", "MDNS", "success", ""}},
      {{"", "10.0.0.10", 6101, "", "", "raw"}, {"", "10.0.0.10:6101", "RAW", "accent", ""}},
      // Only the exact tags are singled out.
      {{"x", "h", 1, "", "", "IPP"}, {"x", "h:1", "IPP", "accent", ""}},
      {{"x", "h", 1, "", "", "stra\u00dfe-\u00e9"},
       {"x", "h:1", "STRASSE-\u00c9", "accent", ""}},
      {{"x", "h", 1, "", "", ""}, {"x", "h:1", "", "accent", ""}},
  };
  // pill_class is a C string, so it is compared by content with EXPECT_STREQ.
  for (const Case& c : cases) {
    const ScanResultView view = scan_result_view(c.printer);
    EXPECT_EQ(view.heading, c.view.heading);
    EXPECT_EQ(view.detail, c.view.detail);
    EXPECT_EQ(view.pill, c.view.pill);
    EXPECT_STREQ(view.pill_class, c.view.pill_class);
    EXPECT_EQ(view.tooltip, c.view.tooltip) << c.printer.kind;
  }
}

long chars(const std::string& text) {
  // Counts characters, not bytes, over the string's full size.
  return g_utf8_strlen(text.data(), static_cast<gssize>(text.size()));
}

TEST(NetworkScan, HostileResultsAreBoundedWithTheWholeOneHoverAway) {
  const std::string unbroken(20000, 'N');
  const std::string spaced = [] {
    std::string text;
    while (text.size() < (1u << 20))
      text += "firmware word ";
    return text;
  }();
  // A very long unbroken name, about a mebibyte of spaced firmware text, and a huge host ending in
  // an override together with a huge kind.
  const DiscoveredPrinter cases[] = {
      {unbroken, "10.0.0.1", 9100, "", "V1", "raw"},
      {"ZT", "10.0.0.2", 9100, "", spaced, "mdns"},
      {"ZT", std::string(6000, 'h') + "\u202e", 9100, "", "", std::string(5000, 'k')},
  };
  for (const DiscoveredPrinter& printer : cases) {
    const ScanResultView view = scan_result_view(printer);
    EXPECT_LE(chars(view.heading), long(kScanTextChars));
    // Host and firmware each within the bound, plus the separators.
    EXPECT_LE(chars(view.detail), long(2 * kScanTextChars + 30));
    EXPECT_LE(chars(view.pill), long(kScanKindChars));
    EXPECT_FALSE(view.tooltip.empty()) << "a shortened row keeps more of it in its tooltip";
    EXPECT_LE(chars(view.tooltip), long(kScanTooltipChars));
    // The tooltip must hold more bytes than the shortened heading and detail together, so hovering
    // shows more than the row.
    EXPECT_GT(view.tooltip.size(), view.heading.size() + view.detail.size());
    EXPECT_EQ(view.detail.find('\xe2\x80\xae'), std::string::npos) << "the override is escaped";
    // scan_pick gives the values that fill the add fields, bounded like the tooltip.
    const ScanPick pick = scan_pick(printer);
    EXPECT_LE(chars(pick.name), long(kScanTooltipChars));
    EXPECT_LE(chars(pick.host), long(kScanTooltipChars));
  }
  EXPECT_EQ(scan_pick(cases[1]).name, "ZT");
  // Short fields with a raw kind need no tooltip.
  EXPECT_TRUE(scan_result_view({"ZT", "h", 1, "", "V1", "raw"}).tooltip.empty());

  EXPECT_EQ(scan_left_out_text(kMaxShownScanResults), "");
  // 20000 found leaves 19800 unshown, which holds when kMaxShownScanResults is 200. At or below
  // that limit the text is empty, and one over uses the singular wording.
  EXPECT_EQ(scan_left_out_text(20000),
            "19800 more printers are not shown. To add one, type its address in the fields "
            "below.");
  EXPECT_EQ(scan_left_out_text(kMaxShownScanResults + 1),
            "1 more printer is not shown. To add it, type its address in the fields below.");
}

TEST(NetworkAdd, HostTrimmedNameAsTypedPortClamped) {
  struct Case {
    const char* name;
    const char* host;
    double port;
    std::optional<AddRequest> request;
    const char* toast; // the success toast, or the refusal
  };
  // The host is trimmed; the name is kept as typed. The port is clamped to 1..65535, so 0 and -5
  // become 1 and 70000 becomes 65535. A blank name makes the toast use the host instead, while "
  // Dock " keeps its spaces.
  const Case cases[] = {
      {"Dock", " 10.0.0.5\t", 9100, AddRequest{"Dock", "10.0.0.5", 9100},
       "Added Dock (10.0.0.5:9100)"},
      {" Dock ", "h", 9100, AddRequest{" Dock ", "h", 9100}, "Added  Dock  (h:9100)"},
      {"", "10.0.0.5", 0, AddRequest{"", "10.0.0.5", 1}, "Added 10.0.0.5 (10.0.0.5:1)"},
      {"   ", "h", 70000, AddRequest{"   ", "h", 65535}, "Added h (h:65535)"},
      {"n", "h", -5, AddRequest{"n", "h", 1}, "Added n (h:1)"},
      {"n", "h", 65535, AddRequest{"n", "h", 65535}, "Added n (h:65535)"},
      {"n", "   ", 9100, std::nullopt,
       "Host is required — pick a discovered printer or enter one."},
      {"n", "", 9100, std::nullopt, "Host is required — pick a discovered printer or enter one."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "|" + c.host);
    const auto request = add_request(c.name, c.host, c.port);
    // ASSERT stops the case on a mismatch, so a missing request or error is never dereferenced
    // below.
    ASSERT_EQ(request.has_value(), c.request.has_value());
    if (request) {
      EXPECT_EQ(*request, *c.request);
      EXPECT_EQ(added_toast(*request), c.toast);
    } else {
      EXPECT_EQ(request.error(), c.toast);
    }
  }
}

TEST(NetworkAdd, LogAndFailureTexts) {
  const Error error = Error("org.freedesktop.DBus.Error.ServiceUnknown: gone")
                          .context("AddNetworkPrinter(Dock, 10.0.0.5, 9100)");
  EXPECT_EQ(logged([] { log_printer_added("net:10.0.0.5:9100\x1b"); }),
            " INFO brevalt_browser_linux_ui::printers: AddNetworkPrinter \u2192 "
            "net:10.0.0.5:9100\\u{1b}\n");
  // The failure toast prefixes the error's "context: message".
  EXPECT_EQ(add_failed_toast(error), "Could not add printer: AddNetworkPrinter(Dock, 10.0.0.5, "
                                     "9100): org.freedesktop.DBus.Error.ServiceUnknown: gone");
  EXPECT_EQ(logged([&] { log_add_failed(error); }),
            " WARN brevalt_browser_linux_ui::printers: add_network_printer: "
            "AddNetworkPrinter(Dock, 10.0.0.5, 9100): org.freedesktop.DBus.Error.ServiceUnknown: "
            "gone\n");
}

TEST(NetworkRemove, ConfirmationToastsAndLog) {
  const Error error = Error("no such printer").context("RemoveNetworkPrinter(net:1)");
  EXPECT_EQ(remove_heading("Dock"), "Remove Dock?");
  EXPECT_EQ(removed_toast("Dock"), "Removed Dock");
  EXPECT_EQ(remove_failed_toast(error),
            "Could not remove: RemoveNetworkPrinter(net:1): no such printer");
  // The log target names the removed uid in parentheses before the error.
  EXPECT_EQ(logged([&] { log_remove_failed("net:1", error); }),
            " WARN brevalt_browser_linux_ui::printers: remove_network_printer(net:1): "
            "RemoveNetworkPrinter(net:1): no such printer\n");
}

} // namespace
