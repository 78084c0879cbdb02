// SPDX-License-Identifier: GPL-3.0-or-later
// Starting local programs found on PATH.
#pragma once

#include "base/error.hpp"

#include <gio/gio.h>

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vexl::process {

// How a finished program ended, rendered as "exit status: N" or "signal: N".
struct Exit {
  int raw_status = 0;
  bool success() const;
  std::string describe() const;
  // The exit code, or -1 when a signal ended the program.
  int code() const;
};

// Why a program could not be started: the operating system's error number.
struct StartError {
  int code = 0;
  // The system's text alone: "No such file or directory".
  std::string text() const;
  // With the number: "No such file or directory (os error 2)".
  std::string with_code() const;
  // No program of that name on PATH (or no file at that path).
  bool not_found() const;
};

template <class T> using Started = std::expected<T, StartError>;

// Runs the program with inherited standard streams and waits for it. Fails
// with the operating system's error text when it cannot be started.
Result<Exit> run(const std::vector<std::string>& argv);

// Runs the program with inherited standard streams without waiting for it:
// `done` gets how it ended, or why it could not start, on a later turn of
// the main loop, and never once `cancellable` is cancelled (the program
// itself runs on: it was asked for).
void run_async(const std::vector<std::string>& argv, GCancellable* cancellable,
               std::function<void(Result<Exit>)> done);

// Starts the program without waiting; the main loop reaps it when it ends.
Status spawn_detached(const std::vector<std::string>& argv);

// Starts the program without waiting, its standard streams on the null
// device; the main loop reaps it when it ends.
Started<void> spawn_detached_quiet(const std::vector<std::string>& argv);

// What a program wrote and how it ended.
struct Output {
  Exit exit;
  std::string out;        // standard output, as raw bytes
  std::string err;        // standard error, as raw bytes
  bool timed_out = false; // it was still running at its time limit and was killed
};

// Each captured stream keeps at most this much; the rest is read and dropped
// so that the program never stalls on a full pipe.
inline constexpr std::size_t kCaptureLimit = std::size_t{1} << 20;

// Starts the program reading the null device, its output and error captured
// (each up to kCaptureLimit), without waiting: `done` gets what it wrote and
// how it ended on a later turn of the main loop. A program still running at
// `limit` is killed and its output marked timed out; cancelling kills it
// too, and `done` is then never called.
void capture_async(const std::vector<std::string>& argv,
                   std::optional<std::chrono::milliseconds> limit, GCancellable* cancellable,
                   std::function<void(Started<Output>)> done);

} // namespace vexl::process
