// SPDX-License-Identifier: GPL-3.0-or-later
#include "printers/usb_permissions.hpp"

#include "base/i18n.hpp"
#include "base/logging.hpp"
#include "printers/text.hpp"

#include <fmt/format.h>

#include <optional>
#include <sys/stat.h>
#include <utility>

namespace vexl::printers {
namespace {

// pkexec's own codes: the authentication dialog was dismissed; the caller
// is not authorised (or authentication failed).
constexpr int kDismissed = 126;
constexpr int kNotAuthorised = 127;
// How much of pkexec's first error line a toast quotes.
constexpr std::size_t kAuthLineChars = 200;
constexpr std::size_t kFailureLineChars = 160;

// The first line of the trimmed error output, cut to `count` characters.
std::string first(std::string_view err, std::size_t count) {
  return std::string(first_chars(first_line(trim_white_space(err)), count));
}

std::string failure_toast(const PkexecExit& exit) {
  const std::string err = lossy_utf8(exit.err);
  if (exit.code == kDismissed) {
    const std::string line = first(err, kAuthLineChars);
    if (line.empty())
      return _("Permission refresh cancelled. Click Refresh again and authenticate when "
               "prompted.");
    // TRANSLATORS: {} is the first line of what the authentication said.
    return i18n::tr("Permission refresh failed: {}", line);
  }
  if (exit.code == kNotAuthorised) {
    if (first(err, kAuthLineChars).find("setuid") != std::string::npos)
      return _("Permission refresh blocked: the agent inherited a no-setuid policy. Quit + "
               "restart the tray icon, then try again.");
    return _("Authentication failed. Try Refresh again with the correct password.");
  }
  if (!trim_white_space(err).empty())
    return i18n::tr("Refresh failed: {}", first(err, kFailureLineChars));
  // TRANSLATORS: {} is the program's exit status.
  return i18n::tr("Refresh failed (exit {}). See journalctl --user -u brevalt-browser-linux "
                  "for details.",
                  exit.code);
}

// The error output in double quotes, with quotes and backslashes escaped;
// the logger escapes the control characters.
std::string double_quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\')
      out += '\\';
    out += c;
  }
  return out + '"';
}

} // namespace

bool path_exists(const char* path) {
  struct stat status;
  return ::stat(path, &status) == 0;
}

std::vector<std::string> permission_command(const PathExists& exists) {
  for (const char* agent : {kAgentProgram, kLocalAgentProgram})
    if (exists(agent))
      return {"pkexec", agent, "--fix-perms"};
  return {"pkexec", "sh", "-c", kUdevScript};
}

std::string permission_toast(const PermissionOutcome& outcome) {
  if (!outcome)
    return i18n::tr("Could not run pkexec: {}", outcome.error().text());
  if (outcome->code == 0)
    return _("Printer permissions refreshed. Try printing again.");
  return failure_toast(*outcome);
}

bool refreshes_after(const PermissionOutcome& outcome) {
  return outcome && outcome->code == 0;
}

void log_permission_outcome(const PermissionOutcome& outcome) {
  if (!outcome)
    log::error(log::target::kPrinters, "spawn pkexec: {}", outcome.error().with_code());
  else if (outcome->code != 0)
    log::warn(log::target::kPrinters, "pkexec exit={} stderr={}", outcome->code,
              double_quoted(lossy_utf8(outcome->err)));
}

void run_permission_command(std::vector<std::string> argv, GCancellable* cancellable,
                            PermissionDone done) {
  // No time limit: pkexec waits for the user in its authentication prompt.
  process::capture_async(argv, std::nullopt, cancellable,
                         [done = std::move(done)](process::Started<process::Output> output) {
                           if (!output) {
                             done(std::unexpected(output.error()));
                             return;
                           }
                           done(PkexecExit{output->exit.code(), std::move(output->err)});
                         });
}

} // namespace vexl::printers
