// SPDX-License-Identifier: GPL-3.0-or-later
#include "printers/logic.hpp"

#include "base/i18n.hpp"
#include "base/strings.hpp"

namespace vexl::printers {
namespace {

// The separator that identity_line puts between fields, spaces included, so the fields themselves
// carry no spacing.
constexpr const char* kMiddleDot = " \u00b7 ";

} // namespace

Kind kind_of(std::string_view uid) {
  if (uid.starts_with("net:") || uid.starts_with("ipp:"))
    return Kind::Network;
  if (uid.starts_with("bt:"))
    return Kind::Bluetooth;
  return Kind::Usb;
}

KindView kind_view(Kind kind) {
  switch (kind) {
  case Kind::Network:
    return {"network-wired-symbolic", _("Network printer")};
  case Kind::Bluetooth:
    return {"bluetooth-symbolic", _("Bluetooth printer")};
  // Usb breaks out of the switch so that the return after it also serves any Kind value outside
  // the three enumerators.
  case Kind::Usb:
    break;
  }
  return {"drive-removable-media-symbolic", _("USB printer")};
}

// Bluetooth and Usb share the one disabled, non-destructive view; only Network gets both flags
// set.
RemoveButtonView remove_button_view(Kind kind) {
  if (kind == Kind::Network)
    return {true, true, _("Remove this network printer")};
  return {false, false,
          _("USB and Bluetooth printers can't be removed from here — unplug or unpair to "
            "disconnect.")};
}

// With serial "S1", detail "ZD421" and uid "usb:1" this gives "Serial: S1 · ZD421 · UID: usb:1";
// with an empty serial it gives "UID: usb:1 · ZD421".
std::string identity_line(const dbus::PrinterInfo& printer) {
  if (printer.serial.empty())
    // TRANSLATORS: a printer's identifier, before its detail.
    return i18n::tr("UID: {}", printer.uid) + kMiddleDot + printer.detail;
  return i18n::tr("Serial: {}", printer.serial) + kMiddleDot + printer.detail + kMiddleDot +
         i18n::tr("UID: {}", printer.uid);
}

std::string calibrate_started_toast(std::string_view name) {
  // TRANSLATORS: {} is the printer's name.
  return i18n::tr("Calibrating {}. Refreshing dims in a few seconds…", name);
}

bool is_permission_problem(std::string_view one_line) {
  // Every part tested below is lower case, so it is matched against the lowered text: "Open:
  // Permission Denied" counts.
  const std::string text = ascii_lower(one_line);
  const auto has = [&text](std::string_view part) { return text.find(part) != std::string::npos; };
  // "denied" counts only beside the device path: "/dev/usb/lp0: access denied" matches, "denied by
  // policy" does not.
  return has("permission denied") || has("eacces") || (has("/dev/usb/lp") && has("denied"));
}

std::string calibrate_failed_toast(const Error& error) {
  // The one-line text is built once and serves both the permission test and the generic message.
  const std::string text = error.one_line();
  if (is_permission_problem(text))
    return _("Calibrate failed: permission denied on /dev/usb/lp*. Click Refresh above to fix.");
  // TRANSLATORS: {} is the error's text.
  return i18n::tr("Calibrate failed: {}", text);
}

} // namespace vexl::printers
