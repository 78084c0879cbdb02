// SPDX-License-Identifier: GPL-3.0-or-later
#include "printers/logic.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace vexl::printers;
using vexl::Error;
using vexl::dbus::PrinterInfo;

constexpr const char* kUsbIcon = "drive-removable-media-symbolic";
constexpr const char* kNetIcon = "network-wired-symbolic";
constexpr const char* kBtIcon = "bluetooth-symbolic";

TEST(PrintersKind, UidPrefixDecidesIconLabelAndRemoval) {
  struct Case {
    const char* uid;
    Kind kind;
    const char* icon;
    const char* label;
  };
  const Case cases[] = {
      {"net:192.168.1.50:9100", Kind::Network, kNetIcon, "Network printer"},
      {"ipp:printer.local", Kind::Network, kNetIcon, "Network printer"},
      {"ipp:", Kind::Network, kNetIcon, "Network printer"},
      {"bt:AC:3F:A4:12:34:56", Kind::Bluetooth, kBtIcon, "Bluetooth printer"},
      {"bt:", Kind::Bluetooth, kBtIcon, "Bluetooth printer"},
      {"usb:0a5f:0181:D4J192800123", Kind::Usb, kUsbIcon, "USB printer"},
      // Too short for any prefix.
      {"", Kind::Usb, kUsbIcon, "USB printer"},
      {"bt", Kind::Usb, kUsbIcon, "USB printer"},
      {"ipp", Kind::Usb, kUsbIcon, "USB printer"},
      {"net", Kind::Usb, kUsbIcon, "USB printer"},
      // Byte for byte: other letter cases and leading blanks are USB.
      {"Net:10.0.0.5", Kind::Usb, kUsbIcon, "USB printer"},
      {"IPP:x", Kind::Usb, kUsbIcon, "USB printer"},
      {"BT:AC:3F", Kind::Usb, kUsbIcon, "USB printer"},
      {" net:10.0.0.5", Kind::Usb, kUsbIcon, "USB printer"},
      {"network:x", Kind::Usb, kUsbIcon, "USB printer"},
  };
  for (const auto& c : cases) {
    const Kind kind = kind_of(c.uid);
    EXPECT_EQ(kind, c.kind) << '"' << c.uid << '"';
    EXPECT_EQ(kind_view(kind), (KindView{c.icon, c.label})) << '"' << c.uid << '"';
  }
}

TEST(PrintersKind, OnlyNetworkPrintersCanBeRemoved) {
  EXPECT_EQ(remove_button_view(Kind::Network),
            (RemoveButtonView{true, true, "Remove this network printer"}));
  const RemoveButtonView fixed{false, false,
                               "USB and Bluetooth printers can't be removed from here — unplug or "
                               "unpair to disconnect."};
  EXPECT_EQ(remove_button_view(Kind::Usb), fixed);
  EXPECT_EQ(remove_button_view(Kind::Bluetooth), fixed);
}

TEST(PrintersIdentity, SerialFirstOrUidFirstWithFieldsUntouched) {
  struct Case {
    PrinterInfo printer;
    const char* expected;
  };
  const Case cases[] = {
      {{"usb:1", "Zebra", "ZD421 · USB", "D4J1"}, "Serial: D4J1 · ZD421 · USB · UID: usb:1"},
      {{"bt:AC", "Zebra", "paired", ""}, "UID: bt:AC · paired"},
      // No serial and no detail: the separator still ends the line.
      {{"usb:2", "Zebra", "", ""}, "UID: usb:2 · "},
      {{"usb:3", "Zebra", "", "S1"}, "Serial: S1 ·  · UID: usb:3"},
      // Blanks and markup stay as the agent sent them.
      {{" u ", "n", "<b>x</b> & y", " s "}, "Serial:  s  · <b>x</b> & y · UID:  u "},
  };
  for (const auto& c : cases)
    EXPECT_EQ(identity_line(c.printer), c.expected) << c.printer.uid;
}

TEST(PrintersCalibrate, PermissionProblemsGetTheRefreshAdvice) {
  const std::string advice =
      "Calibrate failed: permission denied on /dev/usb/lp*. Click Refresh above to fix.";
  struct Case {
    const char* cause;
    bool permission;
  };
  const Case cases[] = {
      {"com.brevalt.BrowserAgent1.Error.Io: Permission denied (os error 13)", true},
      {"EACCES writing to the device", true},
      {"open: eAcCeS", true},
      {"/DEV/USB/LP0: access DENIED", true},
      {"/dev/usb/lp3 write denied by policy", true},
      {"/dev/usb/lp0 is busy", false},
      {"access denied", false},
      {"permission refused", false},
      {"EACCESS", true}, // contains "eacces"
      {"E ACCES", false},
  };
  for (const auto& c : cases) {
    const Error error = Error(c.cause).context("Calibrate(usb:1)");
    EXPECT_EQ(is_permission_problem(error.one_line()), c.permission) << c.cause;
    const std::string expected =
        c.permission ? advice : "Calibrate failed: Calibrate(usb:1): " + std::string(c.cause);
    EXPECT_EQ(calibrate_failed_toast(error), expected) << c.cause;
  }
}

TEST(PrintersCalibrate, StartToastQuotesTheName) {
  EXPECT_EQ(calibrate_started_toast("Zebra <ZD421>"),
            "Calibrating Zebra <ZD421>. Refreshing dims in a few seconds…");
}

} // namespace
