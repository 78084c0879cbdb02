// SPDX-License-Identifier: GPL-3.0-or-later
// USB detection against fixture trees for the device nodes and sysfs, with
// the fake lsusb of tests/fakes.
#include "printers/usb_detect.hpp"

#include "tests/common/files.hpp"

#include <gtest/gtest.h>

#include <glib.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vexl::printers::UsbDetection;
using vexl::test::write_all;

// Expected summary whenever lsusb yields no matching line, whatever lp nodes exist; both the
// hubs-only case and the missing-lsusb case use it.
const std::string kNoZebra = "No Zebra printer detected on USB. Check the cable and that the "
                             "printer is powered on; then click Detect again.";
// The count is the number of writable nodes among lp0 to lp15, not the number of matching lsusb
// lines: one listed printer with writable lp0 and lp15 gives "Found 2".
std::string ready_summary(int count) {
  return "Found " + std::to_string(count) +
         " Zebra USB printer(s) and the agent has write access. You can ignore any \"no driver "
         "found\" message from your OS settings — Brevalt talks to the printer directly.";
}
// Expected when a matching line is listed and some lp node exists but none opens for writing;
// among the cases, only this summary comes with needs_permission_fix set.
const std::string kNeedsFix =
    "A Zebra printer is plugged in, but the agent doesn't have write permission on its USB "
    "device yet. Click \"Refresh permissions\" — you'll be asked for your admin password once.";
// Expected when a matching line is listed but no node lp0 to lp15 exists at all; a lone lp16
// counts as none.
const std::string kNoNode =
    "A Zebra device is visible on the USB bus but the kernel hasn't created /dev/usb/lpN for it. "
    "This usually means the printer is in a non-printing mode — try powering it off and on, or "
    "check that the cable is fully seated.";
// The node section's text when no lp node is found, as in the failure test where dev/usb stays
// empty.
const std::string kNoNodeLines = "(none — kernel hasn't created a usblp device for this printer)\n"
                                 "Possible causes:\n"
                                 "  - Printer not powered on / cable not seated\n"
                                 "  - USBGuard or similar policy blocking the device\n"
                                 "  - usblp kernel module missing (try `sudo modprobe usblp`)\n";

// A single lsusb line carrying the printer vendor id 0a5f, the one form that matches by id.
const std::string kZebraLine = "Bus 001 Device 004: ID 0a5f:0181 Zebra Technologies ZTC ZD421";
// Root hubs only: no line here matches, by id or by name.
const std::string kHubs = "Bus 002 Device 001: ID 1d6b:0003 Linux Foundation 3.0 root hub\n"
                          "Bus 001 Device 001: ID 1d6b:0002 Linux Foundation 2.0 root hub\n";

// Iterates the main loop until the detection answers; lsusb's limit bounds
// the wait.
UsbDetection detect(const vexl::printers::UsbProbe& probe) {
  // Stays empty until the callback runs; detect_usb must not answer synchronously, or the
  // expectation below fails.
  std::optional<UsbDetection> found;
  vexl::printers::detect_usb(probe, nullptr,
                             [&](UsbDetection detection) { found.emplace(std::move(detection)); });
  EXPECT_FALSE(found) << "answered before the call returned";
  while (!found)
    g_main_context_iteration(nullptr, TRUE);
  // Moves the answer out; the optional is discarded with this frame anyway.
  return std::move(*found);
}

// Each test gets a fresh temporary root holding dev/usb and sys/class/usbmisc, with probe_ aimed
// at them and at the fake lsusb.
class UsbDetect : public ::testing::Test {
protected:
  void SetUp() override {
    // GLib replaces the XXXXXX with unique characters and returns a new string, which is copied
    // into root_ and then freed.
    char* made = g_dir_make_tmp("vexl-usb-XXXXXX", nullptr);
    ASSERT_NE(made, nullptr);
    root_ = made;
    g_free(made);
    fs::create_directories(root_ / "dev/usb");
    fs::create_directories(root_ / "sys/class/usbmisc");
    probe_.dev_usb = root_ / "dev/usb";
    probe_.sys_usbmisc = root_ / "sys/class/usbmisc";
    probe_.lsusb = std::string(VEXL_SOURCE_DIR) + "/tests/fakes/bin/lsusb";
    // Clears settings a previous test may have left, so the fake lsusb starts from its defaults;
    // FAKE_LSUSB_OUTPUT is cleared in TearDown instead.
    g_unsetenv("FAKE_LSUSB_EXIT");
    g_unsetenv("VEXL_FAKE_LOG");
  }
  void TearDown() override {
    g_unsetenv("FAKE_LSUSB_OUTPUT");
    g_unsetenv("FAKE_LSUSB_EXIT");
    fs::remove_all(root_);
  }

  // Writes the listing into the temporary root and hands its path to the fake lsusb through
  // FAKE_LSUSB_OUTPUT, overwriting any earlier listing.
  void listing(const std::string& text) {
    write_all(root_ / "lsusb.txt", text);
    g_setenv("FAKE_LSUSB_OUTPUT", (root_ / "lsusb.txt").c_str(), TRUE);
  }
  // Path of lpN under the fixture's dev/usb, e.g. node(15) is dev/usb/lp15.
  fs::path node(int n) const { return probe_.dev_usb / ("lp" + std::to_string(n)); }
  // An empty regular file, which opens for writing.
  void writable_node(int n) const { write_all(node(n), ""); }
  // Opening a directory for writing fails, for root as well.
  void refusing_node(int n) const { fs::create_directory(node(n)); }

  // A usbmisc device seven directories deep under sys/devices, its idVendor
  // `vendor_level` directories above the device's own (none when negative).
  void sysfs_device(const std::string& name, int vendor_level, const std::string& vendor) const {
    // The device directory is name/a/b/c/d/e/f/g; climbing vendor_level parents places idVendor,
    // e.g. level 3 puts it in name/a/b/c/d and level 0 in g itself.
    fs::path device = root_ / "sys/devices" / name / "a/b/c/d/e/f/g";
    fs::create_directories(device);
    if (vendor_level >= 0) {
      fs::path holder = device;
      for (int i = 0; i < vendor_level; ++i)
        holder = holder.parent_path();
      write_all(holder / "idVendor", vendor);
    }
    // The usbmisc entry is a symlink to the device directory, so the vendor lookup walks up from
    // the link's target.
    fs::create_directory_symlink(device, probe_.sys_usbmisc / name);
  }

  fs::path root_;
  vexl::printers::UsbProbe probe_;
};

TEST_F(UsbDetect, VerdictFollowsListingAndNodes) {
  enum Node { Writable, Refusing };
  struct Case {
    const char* what;
    std::string listing; // empty: lsusb is missing
    std::vector<std::pair<int, Node>> nodes;
    const char* heading;
    std::string summary;
    bool ready, zebra, needs_fix;
  };
  // Hub lines come first, so the match must be found past the first line.
  const std::string zebra = kHubs + kZebraLine + "\n";
  const Case cases[] = {
      {"zebra, lp0 writable",
       zebra,
       {{0, Writable}},
       "Printer ready",
       ready_summary(1),
       true,
       true,
       false},
      {"zebra, lp0 refuses",
       zebra,
       {{0, Refusing}},
       "Permission needed",
       kNeedsFix,
       false,
       true,
       true},
      {"zebra, no node", zebra, {}, "Permission needed", kNoNode, false, true, false},
      {"zebra, a writable node beside a refusing one",
       zebra,
       {{0, Refusing}, {1, Writable}},
       "Printer ready",
       ready_summary(1),
       true,
       true,
       false},
      // Writable nodes are counted whatever printer is behind them.
      {"zebra, two writable nodes",
       zebra,
       {{0, Writable}, {15, Writable}},
       "Printer ready",
       ready_summary(2),
       true,
       true,
       false},
      // Only lp0 to lp15 are looked at.
      {"zebra, only lp16",
       zebra,
       {{16, Writable}},
       "Permission needed",
       kNoNode,
       false,
       true,
       false},
      {"hubs only, lp0 writable",
       kHubs,
       {{0, Writable}},
       "No Zebra printer detected",
       kNoZebra,
       false,
       false,
       false},
      {"lsusb missing, lp0 writable",
       "",
       {{0, Writable}},
       "No Zebra printer detected",
       kNoZebra,
       false,
       false,
       false},
  };
  // Each case rebuilds dev/usb from nothing so nodes of the previous case do not linger.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(probe_.dev_usb);
    fs::create_directories(probe_.dev_usb);
    for (auto [n, kind] : c.nodes)
      kind == Writable ? writable_node(n) : refusing_node(n);
    listing(c.listing);
    // A per-case copy keeps the missing-lsusb override out of later cases.
    vexl::printers::UsbProbe probe = probe_;
    // An empty listing stands for an lsusb that cannot be started: a program name no search will
    // find.
    if (c.listing.empty())
      probe.lsusb = "vexl-no-such-lsusb";

    const UsbDetection found = detect(probe);
    // The heading is derived from the detection, and offers_permission_fix must agree with the
    // needs_permission_fix field case by case.
    EXPECT_EQ(vexl::printers::detection_heading(found), std::string(c.heading));
    EXPECT_EQ(found.summary, c.summary);
    EXPECT_EQ(found.printer_ready, c.ready);
    EXPECT_EQ(found.zebra_found, c.zebra);
    EXPECT_EQ(found.needs_permission_fix, c.needs_fix);
    EXPECT_EQ(vexl::printers::offers_permission_fix(found), c.needs_fix);
  }
}

// The vendor id matches only in the form "0a5f:" after "ID"; the name matches in any letter case,
// even with a different vendor id.
TEST_F(UsbDetect, ZebraLinesByVendorIdOrNameInAnyCase) {
  struct Case {
    const char* line;
    bool zebra;
  };
  const Case cases[] = {
      {"ID 0a5f:0181 Something", true},
      {"ID 0A5F:0181 Something", false}, // the vendor id only in its lower-case form
      {"ID 0A5F:0181 ZEBRA", true},
      {"ID 1234:5678 zEbRa Technologies", true},
      {"ID 0a5f 0181 (no colon)", false},
      {"ID 1d6b:0002 Linux Foundation", false},
      {"", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(vexl::printers::is_zebra_line(c.line), c.zebra) << c.line;
}

TEST_F(UsbDetect, ReportListsEachSectionAsFound) {
  // CRLF ends, an upper-case id line that does not match, a line with an invalid byte and an
  // escape sequence, and a name match; the report keeps only the two matching lines.
  listing("Bus 002 Device 001: ID 1d6b:0003 Linux Foundation 3.0 root hub\r\n"
          "Bus 001 Device 009: ID 0A5F:00d1 Printer\r\n"
          "Bus 001 Device 004: ID 0a5f:0181 Z\xff\x1b[31mD421\r\n"
          "Bus 003 Device 002: ID 1234:0001 ZEBRA label maker");
  writable_node(0);
  refusing_node(2);
  // lp16 is past the scanned range and a bare "lp" has no number, so neither appears in the node
  // section.
  writable_node(16);
  write_all(probe_.dev_usb / "lp", "");
  // idVendor sits three parents above lp0's device directory.
  sysfs_device("lp0", 3, "0a5f\n");

  const UsbDetection found = detect(probe_);
  // Node lines show the full path, so the expectation is built from the fixture's directory.
  const std::string nodes = probe_.dev_usb.string();
  // Invalid UTF-8 is replaced; control characters stay for the dialog to
  // show; the carriage returns of CRLF line ends go.
  EXPECT_EQ(found.report, "=== USB enumeration (lsusb) ===\n"
                          "Bus 001 Device 004: ID 0a5f:0181 Z\ufffd\x1b[31mD421\n"
                          "Bus 003 Device 002: ID 1234:0001 ZEBRA label maker\n"
                          "\n=== Kernel device nodes (/dev/usb/lp*) ===\n" +
                              nodes + "/lp0  WRITABLE\n" + nodes +
                              "/lp2  permission denied\n"
                              "\n=== Sysfs vendor IDs ===\n"
                              "lp0: idVendor=0a5f\n");
  EXPECT_EQ(found.summary, ready_summary(1));
}

TEST_F(UsbDetect, LsusbThatFailsOrHangsIsReportedAndFindsNothing) {
  struct Case {
    const char* what;
    std::string program;
    const char* exit;
    std::string line;
  };
  // Prints a matching line and then sleeps; since it is stopped at the limit, that line must not
  // count as a printer.
  const fs::path hang = root_ / "hanging-lsusb";
  write_all(hang, "#!/bin/sh\necho 'ID 0a5f:0181 Zebra'\nexec sleep 30\n");
  // owner_all includes execute permission, so the script can be run directly.
  fs::permissions(hang, fs::perms::owner_all);
  const Case cases[] = {
      {"missing", "vexl-no-such-lsusb", "0",
       "lsusb not found: No such file or directory — install `usbutils`\n"},
      {"exit 1", probe_.lsusb, "1",
       "lsusb exited with status exit status: 1 — install `usbutils` if missing\n"},
      {"hangs", hang.string(), "0", "lsusb did not finish within 0.2 s and was stopped\n"},
  };
  // The listing names a printer, so a failed or stopped lsusb that still counted its output would
  // set zebra_found.
  listing(kZebraLine + "\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_setenv("FAKE_LSUSB_EXIT", c.exit, TRUE);
    vexl::printers::UsbProbe probe = probe_;
    probe.lsusb = c.program;
    // The 200 ms limit appears in the hang message as "0.2 s".
    probe.lsusb_limit = 200ms;
    probe.sys_usbmisc = root_ / "no-such-dir"; // an unreadable section stays empty
    const UsbDetection found = detect(probe);
    // With dev/usb empty and the sysfs directory absent, only the first section differs between
    // cases.
    EXPECT_EQ(found.report, "=== USB enumeration (lsusb) ===\n" + c.line +
                                "\n=== Kernel device nodes (/dev/usb/lp*) ===\n" + kNoNodeLines +
                                "\n=== Sysfs vendor IDs ===\n");
    EXPECT_FALSE(found.zebra_found);
    EXPECT_EQ(found.summary, kNoZebra);
  }
}

// Whoever asked has gone: lsusb is stopped, and nobody hears of the detection.
TEST_F(UsbDetect, ACancelledDetectionStopsLsusbAndAnswersNobody) {
  const fs::path pid_file = root_ / "lsusb.pid";
  const fs::path hang = root_ / "hanging-lsusb";
  // The pid is written to a side file and renamed into place, so the test never reads a
  // half-written pid.
  write_all(hang, "#!/bin/sh\necho $$ >'" + pid_file.string() + ".new'\nmv '" + pid_file.string() +
                      ".new' '" + pid_file.string() + "'\nexec sleep 30\n");
  fs::permissions(hang, fs::perms::owner_all);
  vexl::printers::UsbProbe probe = probe_;
  probe.lsusb = hang.string();
  GCancellable* cancellable = g_cancellable_new();
  bool answered = false;
  // Called without the detect helper, since this test must not wait for an answer.
  vexl::printers::detect_usb(probe, cancellable, [&](UsbDetection) { answered = true; });

  // Non-blocking iteration that sleeps 5 ms whenever nothing was dispatched, giving up after 5 s
  // and returning the condition's final value.
  const auto pump_until = [](const std::function<bool()>& condition) {
    const auto give_up = std::chrono::steady_clock::now() + 5s;
    while (!condition() && std::chrono::steady_clock::now() < give_up)
      if (!g_main_context_iteration(nullptr, FALSE))
        g_usleep(5000);
    return condition();
  };
  // Waits until the script has started and published its pid.
  ASSERT_TRUE(pump_until([&] { return fs::exists(pid_file); }));
  const pid_t lsusb = std::stoi(vexl::test::read_all(pid_file));
  g_cancellable_cancel(cancellable);
  // Signal 0 only checks that the process exists; a zombie still counts, so this passes only once
  // lsusb is both stopped and reaped.
  EXPECT_TRUE(pump_until([&] { return kill(lsusb, 0) != 0; })) << "lsusb still runs";
  // Even after pumping the loop, the cancelled detection must not call back.
  EXPECT_FALSE(answered);
  g_object_unref(cancellable);
}

TEST_F(UsbDetect, SysfsVendorIsLookedForUpToFiveParents) {
  listing(kHubs);
  // Level 0 puts idVendor in the device's own directory, level 5 at the furthest parent still
  // searched, and level 6 one beyond.
  sysfs_device("lp0", 0, "0a5f\n");
  sysfs_device("lp1", 5, "04b8\n");
  sysfs_device("lp2", 6, "1111\n");                               // too far up
  sysfs_device("lp3", 1, "ab\xff\n");                             // not text
  sysfs_device("lp4", -1, "");                                    // none at all
  fs::create_symlink(root_ / "gone", probe_.sys_usbmisc / "lp6"); // dangling link
  // The name is shown with a replacement character, and the value is copied without a line feed
  // being added.
  sysfs_device("lp\xe9", 0, "9999"); // name not UTF-8, content without a line feed
  // The nearest idVendor wins even when it cannot be read.
  sysfs_device("lp7", 0, "x\xfe");
  // A readable idVendor one parent up must not be used, because the unreadable one in the device's
  // own directory is nearer.
  write_all(root_ / "sys/devices/lp7/a/b/c/d/e/f/idVendor", "7777\n");

  const std::string report = detect(probe_).report;
  // 25 is the length of the header line with its line feed; the section runs to the end of the
  // report.
  const std::string section = report.substr(report.find("=== Sysfs vendor IDs ===\n") + 25);
  for (const char* line :
       {"lp0: idVendor=0a5f\n", "lp1: idVendor=04b8\n", "lp\ufffd: idVendor=9999"})
    EXPECT_NE(section.find(line), std::string::npos) << line << " in:\n" << section;
  for (const char* absent : {"lp2", "lp3", "lp4", "lp6", "lp7"})
    EXPECT_EQ(section.find(absent), std::string::npos) << absent << " in:\n" << section;
  // Each accepted value brings its own line feed: "lp0: idVendor=" is 14 bytes plus "0a5f\n" is 5,
  // giving 19; the sum proves no other entries.
  EXPECT_EQ(section.size(), 19u + 19u + std::string("lp\ufffd: idVendor=9999").size());
}

} // namespace
