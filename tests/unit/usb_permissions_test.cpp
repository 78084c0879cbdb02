// SPDX-License-Identifier: GPL-3.0-or-later
// The permission refresh: which command, what each outcome says, and the
// runner that waits for pkexec off the main loop.
#include "printers/usb_permissions.hpp"

#include "base/gobj.hpp"
#include "base/logging.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace {

using namespace std::chrono_literals;
using vexl::printers::PermissionOutcome;
using vexl::printers::PkexecExit;
using vexl::process::StartError;

// Iterates the default main context until `condition` holds or 10 s pass.
bool pump_until(const std::function<bool()>& condition) {
  // A 10 s timeout sets the flag, and because it is a source it also wakes the blocking iteration;
  // it is removed on success so it never writes to this frame's flag after return.
  bool expired = false;
  const guint timer = g_timeout_add(
      10000, [](gpointer flag) { return *static_cast<bool*>(flag) = true, G_SOURCE_REMOVE; },
      &expired);
  while (!condition() && !expired)
    g_main_context_iteration(nullptr, TRUE);
  if (!expired)
    g_source_remove(timer);
  return condition();
}

// The installed program is preferred over the script, with /usr/bin checked before /usr/local/bin;
// the predicate stands in for the filesystem.
TEST(UsbPermissionCommand, AgentProgramFirstThenTheUdevScript) {
  struct Case {
    std::set<std::string> present;
    std::vector<std::string> argv;
  };
  const std::string script =
      "udevadm control --reload-rules && udevadm trigger --subsystem-match=usb --action=add "
      "--attr-match=idVendor=0a5f && udevadm trigger --subsystem-match=usbmisc --action=add";
  const Case cases[] = {
      {{"/usr/bin/brevalt-browser-linux", "/usr/local/bin/brevalt-browser-linux"},
       {"pkexec", "/usr/bin/brevalt-browser-linux", "--fix-perms"}},
      {{"/usr/local/bin/brevalt-browser-linux"},
       {"pkexec", "/usr/local/bin/brevalt-browser-linux", "--fix-perms"}},
      {{}, {"pkexec", "sh", "-c", script}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(vexl::printers::permission_command(
                  [&](const char* path) { return c.present.contains(path); }),
              c.argv);
  // The default check looks at the real filesystem.
  EXPECT_TRUE(vexl::printers::path_exists("/"));
  EXPECT_FALSE(vexl::printers::path_exists("/nonexistent/brevalt-browser-linux"));
}

TEST(UsbPermissionToast, ByExitCodeAndFirstErrorLine) {
  // 250 characters on one line; the failure message keeps the first 200.
  const std::string long_line(250, 'x');
  std::string wide; // 250 two-byte characters: the cut counts characters
  for (int i = 0; i < 250; ++i)
    wide += "\u00e9";
  const std::string cancelled =
      "Permission refresh cancelled. Click Refresh again and authenticate when prompted.";
  const std::string auth_failed =
      "Authentication failed. Try Refresh again with the correct password.";
  const std::string blocked = "Permission refresh blocked: the agent inherited a no-setuid "
                              "policy. Quit + restart the tray icon, then try again.";
  struct Case {
    PermissionOutcome outcome;
    std::string toast;
    bool refresh;
  };
  // Exit 0 succeeds whatever pkexec printed; 126 with only whitespace, including U+3000, reads as
  // cancelled, otherwise its first non-blank line follows, cut to 200 characters.
  const Case cases[] = {
      {std::unexpected(StartError{ENOENT}), "Could not run pkexec: No such file or directory",
       false},
      {PkexecExit{0, "warning: ignored\n"}, "Printer permissions refreshed. Try printing again.",
       true},
      {PkexecExit{126, ""}, cancelled, false},
      {PkexecExit{126, " \r\n\t\u3000"}, cancelled, false},
      {PkexecExit{126, long_line + "\nnext"},
       "Permission refresh failed: " + long_line.substr(0, 200), false},
      {PkexecExit{126, wide}, "Permission refresh failed: " + wide.substr(0, 400), false},
      // Blank lines before the message are trimmed away first.
      {PkexecExit{126, "\n\n  Error executing command as another user: Not authorized\r\nmore"},
       "Permission refresh failed: Error executing command as another user: Not authorized", false},
      {PkexecExit{127, "pkexec must be setuid root\n"}, blocked, false},
      {PkexecExit{127, "Not authorized.\npkexec must be setuid root\n"}, auth_failed, false},
      {PkexecExit{127, ""}, auth_failed, false},
      {PkexecExit{1, "udevadm: failed to reload\nsecond line\n"},
       "Refresh failed: udevadm: failed to reload", false},
      {PkexecExit{1, std::string(170, 'y')}, "Refresh failed: " + std::string(160, 'y'), false},
      {PkexecExit{1, "bad \xff byte"}, "Refresh failed: bad \ufffd byte", false},
      {PkexecExit{-1, ""},
       "Refresh failed (exit -1). See journalctl --user -u brevalt-browser-linux for details.",
       false},
      {PkexecExit{2, " \n "},
       "Refresh failed (exit 2). See journalctl --user -u brevalt-browser-linux for details.",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outcome ? std::to_string(c.outcome->code) + " " + c.outcome->err
                           : std::string("not started"));
    EXPECT_EQ(vexl::printers::permission_toast(c.outcome), c.toast);
    // Among these cases, only exit 0 asks for a refresh afterwards.
    EXPECT_EQ(vexl::printers::refreshes_after(c.outcome), c.refresh);
  }
}

TEST(UsbPermissionLog, StartFailureAsErrorRunFailureQuotedAsWarning) {
  // An info filter lets both the error and the warning through, so only the outcome decides
  // whether anything is written.
  vexl::log::init_with(vexl::log::Filter::parse("info", [](const std::string&) {}), false);
  struct Case {
    PermissionOutcome outcome;
    std::string line; // empty: nothing is logged
  };
  const Case cases[] = {
      {std::unexpected(StartError{ENOENT}),
       "ERROR brevalt_browser_linux_ui::printers: spawn pkexec: No such file or directory (os "
       "error 2)\n"},
      {PkexecExit{126, "a\"b\\c\nd\x1b"},
       " WARN brevalt_browser_linux_ui::printers: pkexec exit=126 "
       "stderr=\"a\\\"b\\\\c\\nd\\u{1b}\"\n"},
      {PkexecExit{-1, ""},
       " WARN brevalt_browser_linux_ui::printers: pkexec exit=-1 stderr=\"\"\n"},
      {PkexecExit{0, "noise"}, ""},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStdout();
    vexl::printers::log_permission_outcome(c.outcome);
    const std::string out = ::testing::internal::GetCapturedStdout();
    if (c.line.empty()) {
      EXPECT_EQ(out, "");
    } else {
      ASSERT_GE(out.size(), c.line.size()) << out;
      EXPECT_EQ(out.substr(out.size() - c.line.size()), c.line);
      // The only line feed is the last byte, so each outcome logs a single line.
      EXPECT_EQ(out.find('\n'), out.size() - 1) << out; // one line
    }
  }
}

// The result of one run, once its callback has come.
struct Run {
  // Empty until the callback has run; a start failure arrives as an unexpected value inside it.
  std::optional<PermissionOutcome> outcome;
  // The callback holds the only strong reference to the token, so this expires once the runner
  // drops the callback, called or not.
  std::weak_ptr<int> alive; // held by the callback until the run is over
};

std::shared_ptr<Run> start(std::vector<std::string> argv, GCancellable* cancellable = nullptr) {
  auto run = std::make_shared<Run>();
  auto token = std::make_shared<int>(0);
  run->alive = token;
  vexl::printers::run_permission_command(
      std::move(argv), cancellable,
      [run, token](PermissionOutcome outcome) { run->outcome = std::move(outcome); });
  return run;
}

TEST(UsbPermissionRunner, WaitsOffTheMainLoopAndReportsCodeAndErrorOutput) {
  bool ticked_meanwhile = false;
  // Sleeps 0.5 s before writing to stderr and exiting with 127.
  auto run = start({"sh", "-c", "sleep 0.5; printf 'Not authorized\\n' >&2; exit 127"});
  EXPECT_FALSE(run->outcome.has_value());
  // A 50 ms timer must fire while the command runs, which proves the wait does not block the main
  // loop.
  g_timeout_add(
      50, [](gpointer flag) { return *static_cast<bool*>(flag) = true, G_SOURCE_REMOVE; },
      &ticked_meanwhile);

  ASSERT_TRUE(pump_until([&] { return run->outcome.has_value(); }));
  EXPECT_TRUE(ticked_meanwhile);
  ASSERT_TRUE(run->outcome->has_value());
  EXPECT_EQ((*run->outcome)->code, 127);
  EXPECT_EQ((*run->outcome)->err, "Not authorized\n");

  // The shell kills itself with a signal, and a run ended by a signal reports code -1.
  auto killed = start({"sh", "-c", "kill -TERM $$"});
  ASSERT_TRUE(pump_until([&] { return killed->outcome.has_value(); }));
  ASSERT_TRUE(killed->outcome->has_value());
  EXPECT_EQ((*killed->outcome)->code, -1);
}

TEST(UsbPermissionRunner, AStartFailureComesBackOnTheMainLoopToo) {
  // Even a program that cannot be started reports through the main loop, never before start
  // returns.
  auto run = start({"vexl-no-such-pkexec", "sh"});
  EXPECT_FALSE(run->outcome.has_value());
  ASSERT_TRUE(pump_until([&] { return run->outcome.has_value(); }));
  ASSERT_FALSE(run->outcome->has_value());
  EXPECT_EQ(run->outcome->error().code, ENOENT);
}

TEST(UsbPermissionRunner, NothingIsCalledOnceCancelled) {
  auto cancellable = vexl::adopt_ref(g_cancellable_new());
  auto run = start({"sh", "-c", "sleep 0.2"}, cancellable.get());
  auto failed = start({"vexl-no-such-pkexec"}, cancellable.get());
  // Both runs are cancelled before either could answer.
  g_cancellable_cancel(cancellable.get());
  // Each callback is dropped unused once its run is over.
  ASSERT_TRUE(pump_until([&] { return run->alive.expired() && failed->alive.expired(); }));
  EXPECT_FALSE(run->outcome.has_value());
  EXPECT_FALSE(failed->outcome.has_value());
}

} // namespace
