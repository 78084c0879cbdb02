// SPDX-License-Identifier: GPL-3.0-or-later
// Starts a program and measures how long it takes until its first top-level
// window is mapped on the X display, then closes that window as a user would.
//
//   map-watch [--log FILE] [--timeout SECONDS] -- PROGRAM [ARG...]
//
// Prints two figures in seconds on standard output: the time from just before
// the program is started to the MapNotify of its window, and the processor time
// the program (all its threads) had used by then, which a busy machine disturbs
// less. The program's own output goes to FILE (appended), else nowhere.
//
// Exit status: 0 when the window was mapped and the program then quit cleanly;
// 1 when the program ended or the time ran out before a window was mapped; 2 on
// a usage or display error; 3 when the window was mapped (the figures are
// printed) but the program did not end cleanly after it was closed.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace {

struct Options {
  const char* log = "/dev/null";
  double timeout = 30.0;
  char** program = nullptr;
};

double now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

[[noreturn]] void usage() {
  std::fputs("usage: map-watch [--log FILE] [--timeout SECONDS] -- PROGRAM [ARG...]\n", stderr);
  std::exit(2);
}

Options parse(int argc, char** argv) {
  Options options;
  int i = 1;
  for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (i + 1 >= argc)
      usage();
    if (std::strcmp(argv[i], "--log") == 0)
      options.log = argv[++i];
    else if (std::strcmp(argv[i], "--timeout") == 0)
      options.timeout = std::atof(argv[++i]);
    else
      usage();
  }
  if (i + 1 >= argc)
    usage();
  options.program = argv + i + 1;
  return options;
}

// The window may be gone by the time its properties are read.
int ignore_x_errors(Display*, XErrorEvent*) {
  return 0;
}

std::optional<long> window_pid(Display* display, Window window) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
  if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format,
                         &count, &remaining, &data) != Success ||
      data == nullptr)
    return std::nullopt;
  std::optional<long> pid;
  if (type == XA_CARDINAL && format == 32 && count == 1)
    pid = *reinterpret_cast<long*>(data);
  XFree(data);
  return pid;
}

// Nothing else runs on the benchmark's display, but a window that names
// another process is still not the one being measured.
bool belongs_to(Display* display, Window window, pid_t child) {
  const auto pid = window_pid(display, window);
  return !pid || *pid == child;
}

pid_t spawn(char** program, const char* log) {
  const pid_t pid = fork();
  if (pid != 0)
    return pid;
  const int in = open("/dev/null", O_RDONLY);
  const int out = open(log, O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (in >= 0)
    dup2(in, STDIN_FILENO);
  if (out >= 0) {
    dup2(out, STDOUT_FILENO);
    dup2(out, STDERR_FILENO);
  }
  execvp(program[0], program);
  std::fprintf(stderr, "map-watch: cannot run %s: %s\n", program[0], std::strerror(errno));
  _exit(127);
}

// Processor time of another process, all threads; a negative value when the
// kernel does not tell.
double cpu_time(pid_t pid) {
  clockid_t clock = 0;
  timespec ts{};
  if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &ts) != 0)
    return -1;
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

struct Mapped {
  Window window;
  double at;
  double cpu;
};

std::optional<Mapped> wait_for_map(Display* display, pid_t child, double deadline) {
  pollfd connection{ConnectionNumber(display), POLLIN, 0};
  for (;;) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type != MapNotify || event.xmap.override_redirect)
        continue;
      const double at = now();
      const double cpu = cpu_time(child);
      if (belongs_to(display, event.xmap.window, child))
        return Mapped{event.xmap.window, at, cpu};
    }
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child) {
      std::fprintf(stderr, "map-watch: %s before mapping a window\n",
                   WIFEXITED(status) ? "the program exited" : "the program was killed");
      return std::nullopt;
    }
    const double left = deadline - now();
    if (left <= 0) {
      std::fputs("map-watch: no window mapped in time\n", stderr);
      return std::nullopt;
    }
    poll(&connection, 1, static_cast<int>(left * 1000 < 50 ? left * 1000 : 50));
  }
}

void ask_to_close(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
}

// Waits for the program to end by itself; kills it when it does not. True
// when it ended with status 0.
bool reap(pid_t child, double grace) {
  const double deadline = now() + grace;
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (now() > deadline) {
      std::fputs("map-watch: the program did not quit after its window was closed; killing it\n",
                 stderr);
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return false;
    }
    usleep(5000);
  }
  if (WIFSIGNALED(status))
    std::fprintf(stderr, "map-watch: the program ended by signal %d after its window was closed\n",
                 WTERMSIG(status));
  else if (WEXITSTATUS(status) != 0)
    std::fprintf(stderr, "map-watch: the program exited with %d after its window was closed\n",
                 WEXITSTATUS(status));
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A display server that accepts the connection but never answers would
// otherwise hold the benchmark forever.
Display* open_display(unsigned seconds) {
  signal(SIGALRM, [](int) {
    constexpr char message[] = "map-watch: the display did not answer\n";
    [[maybe_unused]] auto written = write(STDERR_FILENO, message, sizeof message - 1);
    _exit(2);
  });
  alarm(seconds);
  Display* display = XOpenDisplay(nullptr);
  alarm(0);
  return display;
}

} // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  Display* display = open_display(10);
  if (display == nullptr) {
    std::fputs("map-watch: cannot open the display\n", stderr);
    return 2;
  }
  fcntl(ConnectionNumber(display), F_SETFD, FD_CLOEXEC);
  XSetErrorHandler(ignore_x_errors);
  // Every top-level window is a child of the root window (no window manager
  // reparents it), so its MapNotify arrives here.
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  XSync(display, False);

  const double started = now();
  const pid_t child = spawn(options.program, options.log);
  if (child < 0) {
    std::perror("map-watch: fork");
    return 2;
  }
  const auto mapped = wait_for_map(display, child, started + options.timeout);
  if (!mapped) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return 1;
  }
  std::printf("%.4f %.4f\n", mapped->at - started, mapped->cpu);
  std::fflush(stdout);
  ask_to_close(display, mapped->window);
  const bool clean = reap(child, 10.0);
  XCloseDisplay(display);
  return clean ? 0 : 3;
}
