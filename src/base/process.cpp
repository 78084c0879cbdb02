// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/process.hpp"

#include <fmt/format.h>
#include <glib.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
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

Result<pid_t> start(const std::vector<std::string>& argv, const posix_spawn_file_actions_t* fa) {
  auto args = c_argv(argv);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], fa, nullptr, args.data(), environ);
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
  auto pid = start(argv, nullptr);
  if (!pid)
    return fail(pid.error());
  return wait_for(*pid);
}

Result<std::pair<Exit, std::string>> run_capture(const std::vector<std::string>& argv) {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0)
    return fail(std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  auto pid = start(argv, &actions);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  if (!pid) {
    close(pipe_fds[0]);
    return fail(pid.error());
  }
  std::string output;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
    if (n > 0)
      output.append(buffer, static_cast<std::size_t>(n));
    else if (n == 0 || errno != EINTR)
      break;
  }
  close(pipe_fds[0]);
  auto exit = wait_for(*pid);
  if (!exit)
    return fail(exit.error());
  return std::pair{*exit, std::move(output)};
}

Status spawn_detached(const std::vector<std::string>& argv) {
  auto pid = start(argv, nullptr);
  if (!pid)
    return fail(pid.error());
  g_child_watch_add(
      *pid, [](GPid child, gint, gpointer) { g_spawn_close_pid(child); }, nullptr);
  return {};
}

} // namespace vexl::process
