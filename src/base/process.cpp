// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/process.hpp"

#include <fmt/format.h>
#include <glib.h>

#include <cerrno>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vexl::process {
namespace {

std::vector<char*> c_argv(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  for (const auto& arg : argv)
    out.push_back(const_cast<char*>(arg.c_str()));
  out.push_back(nullptr);
  return out;
}

Result<pid_t> start(const std::vector<std::string>& argv) {
  auto args = c_argv(argv);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
  if (rc != 0)
    return fail(std::strerror(rc));
  return pid;
}

Result<Exit> wait_for(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR)
      return fail(std::strerror(errno));
  }
  return Exit{status};
}

} // namespace

bool Exit::success() const {
  return WIFEXITED(raw_status) && WEXITSTATUS(raw_status) == 0;
}

std::string Exit::describe() const {
  if (WIFEXITED(raw_status))
    return fmt::format("exit status: {}", WEXITSTATUS(raw_status));
  if (WIFSIGNALED(raw_status))
    return fmt::format("signal: {}", WTERMSIG(raw_status));
  return fmt::format("unrecognised wait status: {}", raw_status);
}

Result<Exit> run(const std::vector<std::string>& argv) {
  auto pid = start(argv);
  if (!pid)
    return fail(pid.error());
  return wait_for(*pid);
}

Status spawn_detached(const std::vector<std::string>& argv) {
  auto pid = start(argv);
  if (!pid)
    return fail(pid.error());
  g_child_watch_add(
      *pid, [](GPid child, gint, gpointer) { g_spawn_close_pid(child); }, nullptr);
  return {};
}

} // namespace vexl::process
