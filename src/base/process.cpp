// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/process.hpp"

#include <fmt/format.h>
#include <glib.h>

#include <cerrno>
#include <csignal>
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

// The new program's standard streams: the caller's, or all three on the
// null device.
enum class Streams { Inherited, Quiet };

class SpawnSetup {
public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attributes_);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  void apply(Streams streams) {
    if (streams == Streams::Quiet) {
      posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
      posix_spawn_file_actions_addopen(&actions_, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_addopen(&actions_, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    // A program starts with no blocked signals and default SIGPIPE, whatever
    // the thread that starts it has set.
    sigset_t none, pipe;
    sigemptyset(&none);
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes_, &none);
    posix_spawnattr_setsigdefault(&attributes_, &pipe);
    posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }

  Started<pid_t> spawn(const std::vector<std::string>& argv) {
    if (argv.empty())
      return std::unexpected(StartError{ENOENT});
    auto args = c_argv(argv);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions_, &attributes_, args.data(), environ);
    if (rc != 0)
      return std::unexpected(StartError{rc});
    return pid;
  }

private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

Started<pid_t> start(const std::vector<std::string>& argv, Streams streams = Streams::Inherited) {
  SpawnSetup setup;
  setup.apply(streams);
  return setup.spawn(argv);
}

Result<Exit> wait_for(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR)
      return fail(std::strerror(errno));
  }
  return Exit{status};
}

void reap_on_main_loop(pid_t pid) {
  g_child_watch_add(
      pid, [](GPid child, gint, gpointer) { g_spawn_close_pid(child); }, nullptr);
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

int Exit::code() const {
  return WIFEXITED(raw_status) ? WEXITSTATUS(raw_status) : -1;
}

std::string StartError::text() const {
  return std::strerror(code);
}

std::string StartError::with_code() const {
  return fmt::format("{} (os error {})", text(), code);
}

bool StartError::not_found() const {
  return code == ENOENT;
}

Result<Exit> run(const std::vector<std::string>& argv) {
  auto pid = start(argv);
  if (!pid)
    return fail(pid.error().text());
  return wait_for(*pid);
}

Status spawn_detached(const std::vector<std::string>& argv) {
  auto pid = start(argv);
  if (!pid)
    return fail(pid.error().text());
  reap_on_main_loop(*pid);
  return {};
}

Started<void> spawn_detached_quiet(const std::vector<std::string>& argv) {
  auto pid = start(argv, Streams::Quiet);
  if (!pid)
    return std::unexpected(pid.error());
  reap_on_main_loop(*pid);
  return {};
}

} // namespace vexl::process
