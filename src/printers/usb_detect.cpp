// SPDX-License-Identifier: GPL-3.0-or-later
#include "printers/usb_detect.hpp"

#include "base/gobj.hpp"
#include "base/i18n.hpp"
#include "base/process.hpp"
#include "base/strings.hpp"
#include "base/worker.hpp"
#include "printers/text.hpp"

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace vexl::printers {
namespace {

namespace fs = std::filesystem;

// The usblp driver names its nodes lp0, lp1, …; the panel looks at these.
constexpr int kNodeCount = 16;
// From a usbmisc device up to the USB device that holds idVendor: itself
// and at most this many parents.
constexpr int kVendorLevels = 5;
// An idVendor file holds a few bytes; anything beyond this is not one.
constexpr std::size_t kMaxVendorFile = 64 * 1024;

// The device nodes that exist, split by whether an open for writing succeeded; decide only looks
// at whether each list is empty and how many nodes are writable.
struct Nodes {
  std::vector<fs::path> writable;
  std::vector<fs::path> refused;
};

// What the device nodes and sysfs show.
struct DeviceLook {
  // Built on the worker thread and moved back whole to the main-loop callback, which appends both
  // sections to the report after the lsusb part.
  std::string nodes_section;
  Nodes nodes;
  std::string sysfs_section;
};

// The early returns leave zebra_found untouched, so it stays at the false that detect_usb starts
// with whenever lsusb cannot be run, times out or fails.
std::string lsusb_section(const process::Started<process::Output>& run, const UsbProbe& probe,
                          bool& zebra_found) {
  if (!run)
    return "lsusb not found: " + run.error().text() + " — install `usbutils`\n";
  // The limit is in milliseconds; {:g} drops a zero fraction, so the default 5000 ms prints as "5
  // s".
  if (run->timed_out)
    return fmt::format("lsusb did not finish within {:g} s and was stopped\n",
                       static_cast<double>(probe.lsusb_limit.count()) / 1000.0);
  if (!run->exit.success())
    return "lsusb exited with status " + run->exit.describe() +
           " — install `usbutils` if missing\n";

  // lsusb's bytes become valid UTF-8 first, so the report can be shown as text.
  const std::string listing = lossy_utf8(run->out);
  std::string section;
  std::string_view rest = listing;
  while (!rest.empty()) {
    const std::string_view line = first_line(rest);
    const std::size_t end = rest.find('\n');
    // Drops the line and its newline; a last line without a newline takes the rest, so "a\nb"
    // yields "a" and then "b" and the loop ends.
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (is_zebra_line(line)) {
      section.append(line);
      section += '\n';
    }
  }
  zebra_found = !section.empty();
  return zebra_found ? section : "(no Zebra Technologies devices found)\n";
}

// Only the open is tested: nothing is written and the descriptor is closed at once; any failed
// open counts as refused.
bool opens_for_writing(const fs::path& node) {
  // Non-blocking, so that nothing that sits at a node's name (a FIFO, say)
  // can hold the window; the usblp driver ignores the flag on open.
  const int fd = ::open(node.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0)
    return false;
  ::close(fd);
  return true;
}

// Looks for lp0 to lp15 under dev_usb and tries to open only those that exist.
std::string nodes_section(const UsbProbe& probe, Nodes& nodes) {
  std::vector<fs::path> present;
  for (int n = 0; n < kNodeCount; ++n) {
    fs::path node = probe.dev_usb / fmt::format("lp{}", n);
    std::error_code ec;
    // The error_code overload does not throw; a node whose existence cannot be checked counts as
    // absent.
    if (fs::exists(node, ec))
      present.push_back(std::move(node));
  }
  // Both lists stay empty here, which decide reads as "Zebra listed but no lpN node" when lsusb
  // found one.
  if (present.empty())
    return "(none — kernel hasn't created a usblp device for this printer)\n"
           "Possible causes:\n"
           "  - Printer not powered on / cable not seated\n"
           "  - USBGuard or similar policy blocking the device\n"
           "  - usblp kernel module missing (try `sudo modprobe usblp`)\n";

  std::string section;
  for (fs::path& node : present) {
    const bool writable = opens_for_writing(node);
    section += node.string() + (writable ? "  WRITABLE\n" : "  permission denied\n");
    (writable ? nodes.writable : nodes.refused).push_back(std::move(node));
  }
  return section;
}

// Reads to end of file, retrying reads interrupted by a signal; an open or read error, or content
// longer than kMaxVendorFile, gives nullopt rather than a partial string.
std::optional<std::string> read_small_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0)
    return std::nullopt;
  std::string content;
  std::array<char, 4096> buffer;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR)
      continue;
    // Checked before appending, so content never exceeds the limit: exactly 65536 bytes passes,
    // one more refuses the file.
    if (n < 0 || content.size() + static_cast<std::size_t>(n) > kMaxVendorFile) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0)
      break;
    content.append(buffer.data(), static_cast<std::size_t>(n));
  }
  ::close(fd);
  return content;
}

// The first idVendor in the device's own directory or one of its parents.
std::optional<fs::path> find_vendor_file(fs::path dir) {
  // Levels 0 to 5: the directory itself and up to five parents, six directories in all.
  for (int level = 0; level <= kVendorLevels; ++level) {
    fs::path candidate = dir / "idVendor";
    std::error_code ec;
    if (fs::exists(candidate, ec))
      return candidate;
    // At the root, parent_path gives the root again, so the loop would only repeat the same
    // directory.
    if (!dir.has_relative_path())
      break; // the root has no parent
    dir = dir.parent_path();
  }
  return std::nullopt;
}

// A failure to open or step through sys_usbmisc just ends the section, possibly empty; entries
// without a readable UTF-8 idVendor are left out.
std::string sysfs_section(const UsbProbe& probe) {
  std::string section;
  std::error_code ec;
  fs::directory_iterator entries(probe.sys_usbmisc, ec);
  for (; !ec && entries != fs::directory_iterator(); entries.increment(ec)) {
    std::error_code entry_ec;
    // The usbmisc entry is resolved to its real device path, so the walk upward passes through the
    // USB device's directories.
    const fs::path device = fs::canonical(entries->path(), entry_ec);
    if (entry_ec)
      continue;
    const auto vendor_file = find_vendor_file(device);
    if (!vendor_file)
      continue;
    const auto vendor = read_small_file(*vendor_file);
    if (!vendor || !is_utf8(*vendor))
      continue;
    // Named by the entry's own name, not the resolved path; the vendor text goes in as read, so
    // its own trailing newline, if any, ends the line.
    section += lossy_utf8(entries->path().filename().native()) + ": idVendor=" + *vendor;
  }
  return section;
}

// Picks one of four verdicts: no Zebra listed, writable node, only refused nodes, or no nodes at
// all.
void decide(UsbDetection& detection, const Nodes& nodes) {
  detection.printer_ready = detection.zebra_found && !nodes.writable.empty();
  if (!detection.zebra_found) {
    detection.summary = _("No Zebra printer detected on USB. Check the cable and that the "
                          "printer is powered on; then click Detect again.");
  } else if (!nodes.writable.empty()) {
    detection.summary =
        i18n::tr("Found {} Zebra USB printer(s) and the agent has write access. You can "
                 "ignore any \"no driver found\" message from your OS settings — Brevalt "
                 "talks to the printer directly.",
                 nodes.writable.size());
  } else if (!nodes.refused.empty()) {
    detection.summary = _("A Zebra printer is plugged in, but the agent doesn't have write "
                          "permission on its USB device yet. Click \"Refresh permissions\" — "
                          "you'll be asked for your admin password once.");
    // Set only here, so it is true only when every existing node refused the open.
    detection.needs_permission_fix = true;
  } else {
    detection.summary = _("A Zebra device is visible on the USB bus but the kernel hasn't "
                          "created /dev/usb/lpN for it. This usually means the printer is in a "
                          "non-printing mode — try powering it off and on, or check that the "
                          "cable is fully seated.");
  }
}

} // namespace

// The vendor id must appear in lowercase exactly as written; the word is matched after lowering
// ASCII letters.
bool is_zebra_line(std::string_view line) {
  return line.find("0a5f:") != std::string_view::npos ||
         ascii_lower(line).find("zebra") != std::string::npos;
}

void detect_usb(const UsbProbe& probe, GCancellable* cancellable,
                std::function<void(UsbDetection)> done) {
  process::capture_async(
      {probe.lsusb}, probe.lsusb_limit, cancellable,
      [probe, cancellable = share_ref(cancellable),
       done = std::move(done)](process::Started<process::Output> run) mutable {
        UsbDetection detection;
        detection.report = "=== USB enumeration (lsusb) ===\n";
        detection.report += lsusb_section(run, probe, detection.zebra_found);
        // Opening a device node can sleep in its driver (a suspended printer
        // is woken first): that happens on a worker thread.
        run_in_thread<DeviceLook>(
            cancellable.get(),
            [probe] {
              // Runs on the worker and touches only the copied probe and the filesystem, never the
              // detection or the main loop.
              DeviceLook look;
              look.nodes_section = nodes_section(probe, look.nodes);
              look.sysfs_section = sysfs_section(probe);
              return look;
            },
            [detection = std::move(detection), done = std::move(done)](DeviceLook look) mutable {
              detection.report += "\n=== Kernel device nodes (/dev/usb/lp*) ===\n";
              detection.report += look.nodes_section;
              detection.report += "\n=== Sysfs vendor IDs ===\n";
              detection.report += look.sysfs_section;
              // Decided only after the report is complete; done then gets the detection moved out.
              decide(detection, look.nodes);
              done(std::move(detection));
            });
      });
}

const char* detection_heading(const UsbDetection& detection) {
  if (detection.printer_ready)
    return _("Printer ready");
  // Also the heading when a Zebra device is listed but no node exists at all.
  if (detection.zebra_found)
    return _("Permission needed");
  return _("No Zebra printer detected");
}

// True only for the refused-nodes verdict of decide.
bool offers_permission_fix(const UsbDetection& detection) {
  return detection.needs_permission_fix && !detection.printer_ready;
}

} // namespace vexl::printers
