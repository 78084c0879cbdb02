// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/process.hpp"

#include <fmt/format.h>
#include <glib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace vexl::process {
namespace {

using Clock = std::chrono::steady_clock;

// How often a capture looks whether the program has ended, so that a
// descendant keeping the pipes open cannot hold the caller.
constexpr std::chrono::milliseconds kExitPoll{50};
// How long a killed program may take to disappear before the main loop is
// left to reap it.
constexpr std::chrono::milliseconds kReapGrace{200};

std::vector<char*> c_argv(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  for (const auto& arg : argv)
    out.push_back(const_cast<char*>(arg.c_str()));
  out.push_back(nullptr);
  return out;
}

// What the new program's standard streams are; -1 keeps the caller's.
struct Streams {
  bool null_input = false;
  int output = -1; // a descriptor, or kNullDevice
  int error = -1;
};
constexpr int kNullDevice = -2;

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

  void apply(const Streams& streams) {
    if (streams.null_input)
      posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    redirect(STDOUT_FILENO, streams.output);
    redirect(STDERR_FILENO, streams.error);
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
  void redirect(int target, int source) {
    if (source == kNullDevice)
      posix_spawn_file_actions_addopen(&actions_, target, "/dev/null", O_WRONLY, 0);
    else if (source >= 0)
      posix_spawn_file_actions_adddup2(&actions_, source, target);
  }

  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

Started<pid_t> start(const std::vector<std::string>& argv, const Streams& streams = {}) {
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

// Kills the program and reaps it, or leaves that to the main loop when it
// does not go at once (a program stuck in the kernel ignores even SIGKILL
// for a while).
std::optional<Exit> kill_and_reap(pid_t pid) {
  kill(pid, SIGKILL);
  const auto give_up = Clock::now() + kReapGrace;
  int status = 0;
  while (Clock::now() < give_up) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid)
      return Exit{status};
    if (done < 0 && errno != EINTR)
      return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  reap_on_main_loop(pid);
  return std::nullopt;
}

void close_fd(int& fd) {
  if (fd >= 0)
    close(fd);
  fd = -1;
}

// Reads what a non-blocking pipe holds now; closes it at its end.
void read_available(int& fd, std::string& into) {
  std::array<char, 8192> buffer;
  while (fd >= 0) {
    const ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n > 0) {
      const std::size_t room = kCaptureLimit - std::min(kCaptureLimit, into.size());
      into.append(buffer.data(), std::min(room, static_cast<std::size_t>(n)));
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      close_fd(fd);
    } else if (errno == EAGAIN) {
      return;
    }
  }
}

void wait_readable(int out_fd, int err_fd, std::chrono::milliseconds wait) {
  std::array<pollfd, 2> fds{pollfd{out_fd, POLLIN, 0}, pollfd{err_fd, POLLIN, 0}};
  // poll skips negative descriptors; with none left it only sleeps.
  poll(fds.data(), fds.size(), static_cast<int>(wait.count()));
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
  auto pid = start(argv, {.null_input = true, .output = kNullDevice, .error = kNullDevice});
  if (!pid)
    return std::unexpected(pid.error());
  reap_on_main_loop(*pid);
  return {};
}

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), out_fd_(std::exchange(other.out_fd_, -1)),
      err_fd_(std::exchange(other.err_fd_, -1)) {}

Child::~Child() {
  close_fd(out_fd_);
  close_fd(err_fd_);
  if (pid_ > 0)
    kill_and_reap(pid_);
}

Output Child::finish(std::optional<std::chrono::milliseconds> limit) && {
  const bool bounded = limit.has_value();
  const Clock::time_point deadline = bounded ? Clock::now() + *limit : Clock::time_point::max();
  Output output;
  for (;;) {
    auto wait = kExitPoll;
    if (bounded)
      wait = std::clamp(std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()),
                        std::chrono::milliseconds(0), kExitPoll);
    wait_readable(out_fd_, err_fd_, wait);
    read_available(out_fd_, output.out);
    read_available(err_fd_, output.err);

    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_ || (done < 0 && errno == ECHILD)) {
      output.exit = Exit{status};
      pid_ = -1;
      // Whatever the program wrote before it ended is in the pipes by now.
      read_available(out_fd_, output.out);
      read_available(err_fd_, output.err);
      break;
    }
    if (bounded && Clock::now() >= deadline) {
      output.timed_out = true;
      output.exit = kill_and_reap(std::exchange(pid_, -1)).value_or(Exit{SIGKILL});
      break;
    }
  }
  close_fd(out_fd_);
  close_fd(err_fd_);
  return output;
}

Started<Child> start_captured(const std::vector<std::string>& argv) {
  int out_pipe[2], err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0)
    return std::unexpected(StartError{errno});
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    const int code = errno;
    close(out_pipe[0]);
    close(out_pipe[1]);
    return std::unexpected(StartError{code});
  }
  auto pid = start(argv, {.null_input = true, .output = out_pipe[1], .error = err_pipe[1]});
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (!pid) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    return std::unexpected(pid.error());
  }
  fcntl(out_pipe[0], F_SETFL, O_NONBLOCK);
  fcntl(err_pipe[0], F_SETFL, O_NONBLOCK);
  return Child(*pid, out_pipe[0], err_pipe[0]);
}

Started<Output> run_captured(const std::vector<std::string>& argv,
                             std::chrono::milliseconds limit) {
  auto child = start_captured(argv);
  if (!child)
    return std::unexpected(child.error());
  return std::move(*child).finish(limit);
}

} // namespace vexl::process
