// SPDX-License-Identifier: GPL-3.0-or-later
// Programs run with their output captured, within a time limit, while the
// main loop goes on.
#include "base/process.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <utility>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using vexl::process::Output;
using vexl::process::Started;

// Iterates the main loop until the answer comes; the main loop never blocks
// on the program meanwhile.
Started<Output> capture(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
  std::optional<Started<Output>> answer;
  vexl::process::capture_async(argv, limit, nullptr,
                               [&](Started<Output> output) { answer.emplace(std::move(output)); });
  EXPECT_FALSE(answer) << "answered before the call returned";
  while (!answer)
    g_main_context_iteration(nullptr, TRUE);
  return std::move(*answer);
}

TEST(ProcessCapture, KeepsBothStreamsApartAndTheExitCode) {
  const auto run = capture({"sh", "-c", "printf 'out\\0put'; printf 'e\\377rr' >&2; exit 3"}, 5s);
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(run->out, std::string("out\0put", 7));
  EXPECT_EQ(run->err, "e\xffrr");
  EXPECT_EQ(run->exit.code(), 3);
  EXPECT_EQ(run->exit.describe(), "exit status: 3");
  EXPECT_FALSE(run->timed_out);
}

TEST(ProcessCapture, ASignalGivesCodeMinusOne) {
  const auto run = capture({"sh", "-c", "kill -KILL $$"}, 5s);
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(run->exit.code(), -1);
  EXPECT_EQ(run->exit.describe(), "signal: 9");
}

TEST(ProcessCapture, AProgramOverItsLimitIsKilled) {
  const auto started = Clock::now();
  const auto run = capture({"sh", "-c", "echo early; exec sleep 30"}, 300ms);
  ASSERT_TRUE(run.has_value());
  EXPECT_LT(Clock::now() - started, 3s);
  EXPECT_TRUE(run->timed_out);
  EXPECT_FALSE(run->exit.success());
  EXPECT_EQ(run->out, "early\n");
}

// A background descendant inherits the pipes and keeps them open; the
// program itself has ended and that is what counts.
TEST(ProcessCapture, ADescendantHoldingThePipesDoesNotHoldTheCaller) {
  const auto started = Clock::now();
  const auto run = capture({"sh", "-c", "sleep 30 & echo done"}, 20s);
  ASSERT_TRUE(run.has_value());
  EXPECT_LT(Clock::now() - started, 3s);
  EXPECT_FALSE(run->timed_out);
  EXPECT_EQ(run->out, "done\n");
  EXPECT_TRUE(run->exit.success());
}

TEST(ProcessCapture, OutputBeyondTheLimitIsDroppedWithoutStallingTheProgram) {
  const auto run = capture({"sh", "-c", "head -c 3000000 /dev/zero; echo end >&2"}, 20s);
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(run->out.size(), vexl::process::kCaptureLimit);
  EXPECT_EQ(run->err, "end\n");
  EXPECT_TRUE(run->exit.success());
}

// Whoever asked has gone: the program is killed and nobody is called back.
TEST(ProcessCapture, CancellingKillsTheProgramAndAnswersNobody) {
  GCancellable* cancellable = g_cancellable_new();
  bool answered = false;
  vexl::process::capture_async({"sh", "-c", "exec sleep 30"}, std::nullopt, cancellable,
                               [&](Started<Output>) { answered = true; });
  g_cancellable_cancel(cancellable);
  const auto until = Clock::now() + 1s;
  while (Clock::now() < until)
    g_main_context_iteration(nullptr, FALSE);
  EXPECT_FALSE(answered);
  g_object_unref(cancellable);
}

TEST(ProcessRun, InheritsTheStreamsAndGivesTheExitStatus) {
  for (const auto& [argv, describe] : {
           std::pair{std::vector<std::string>{"sh", "-c", "exit 5"}, "exit status: 5"},
           std::pair{std::vector<std::string>{"true"}, "exit status: 0"},
       }) {
    std::optional<vexl::Result<vexl::process::Exit>> answer;
    vexl::process::run_async(argv, nullptr, [&](auto exit) { answer.emplace(std::move(exit)); });
    while (!answer)
      g_main_context_iteration(nullptr, TRUE);
    ASSERT_TRUE(*answer);
    EXPECT_EQ((*answer)->describe(), describe);
  }
  std::optional<vexl::Result<vexl::process::Exit>> missing;
  vexl::process::run_async({"vexl-no-such-program"}, nullptr,
                           [&](auto exit) { missing.emplace(std::move(exit)); });
  while (!missing)
    g_main_context_iteration(nullptr, TRUE);
  ASSERT_FALSE(*missing);
  EXPECT_EQ(missing->error().one_line(), "No such file or directory");
}

TEST(ProcessStart, AMissingProgramReportsTheSystemError) {
  const auto run = capture({"vexl-no-such-program"}, 1s);
  ASSERT_FALSE(run.has_value());
  EXPECT_EQ(run.error().code, ENOENT);
  EXPECT_TRUE(run.error().not_found());
  EXPECT_EQ(run.error().text(), "No such file or directory");
  EXPECT_EQ(run.error().with_code(), "No such file or directory (os error 2)");

  const auto quiet = vexl::process::spawn_detached_quiet({"/nonexistent/dir/program"});
  ASSERT_FALSE(quiet.has_value());
  EXPECT_TRUE(quiet.error().not_found());
}

} // namespace
