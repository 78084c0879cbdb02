// SPDX-License-Identifier: GPL-3.0-or-later
#include "about/logic.hpp"

#include "../common/files.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <iterator>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using vexl::about::copy_history;
using vexl::about::history_file_name;
using vexl::about::without_scheme;

// --- File name -----------------------------------------------------------------

struct NameCase {
  sys_seconds when;
  milliseconds extra;
  const char* expected;
};

void PrintTo(const NameCase& c, std::ostream* os) {
  *os << c.expected;
}

class AboutFileName : public ::testing::TestWithParam<NameCase> {
protected:
  // Far from UTC, so a local-time formatter would give other digits.
  void SetUp() override {
    if (const char* tz = std::getenv("TZ"))
      saved_tz_ = tz;
    setenv("TZ", "Pacific/Kiritimati", 1);
    tzset();
  }
  void TearDown() override {
    if (saved_tz_)
      setenv("TZ", saved_tz_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  std::optional<std::string> saved_tz_;
};

TEST_P(AboutFileName, IsUtcMinutesZeroPadded) {
  const auto& c = GetParam();
  EXPECT_EQ(history_file_name(system_clock::time_point(c.when) + c.extra), c.expected);
}

constexpr sys_seconds at(year_month_day day, int h, int m, int s) {
  return sys_days(day) + hours(h) + minutes(m) + seconds(s);
}

INSTANTIATE_TEST_SUITE_P(
    About, AboutFileName,
    ::testing::Values(
        // Every field needs its padding.
        NameCase{at(2025y / 3 / 7, 4, 5, 0), 0ms, "vexl-zpl-history-20250307-0405.jsonl"},
        // Seconds and fractions are dropped, never rounded up.
        NameCase{at(1999y / 12 / 31, 23, 59, 59), 999ms, "vexl-zpl-history-19991231-2359.jsonl"},
        NameCase{at(2024y / 2 / 29, 0, 0, 0), 0ms, "vexl-zpl-history-20240229-0000.jsonl"},
        NameCase{at(2025y / 11 / 20, 13, 45, 30), 0ms, "vexl-zpl-history-20251120-1345.jsonl"}));

// --- Link subtitles -------------------------------------------------------------

struct SchemeCase {
  const char* address;
  const char* expected;
};

void PrintTo(const SchemeCase& c, std::ostream* os) {
  *os << '"' << c.address << '"';
}

class AboutWithoutScheme : public ::testing::TestWithParam<SchemeCase> {};

TEST_P(AboutWithoutScheme, DropsOnlyTheLeadingScheme) {
  EXPECT_EQ(without_scheme(GetParam().address), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    About, AboutWithoutScheme,
    ::testing::Values(SchemeCase{"https://example.org/downloads", "example.org/downloads"},
                      SchemeCase{"http://127.0.0.1:9100/x", "127.0.0.1:9100/x"},
                      SchemeCase{"https://a.example/?next=https://b.example",
                                 "a.example/?next=https://b.example"},
                      SchemeCase{"example.org/protocol", "example.org/protocol"},
                      SchemeCase{"/docs://odd", "/docs://odd"}, SchemeCase{"", ""}));

// --- Copy ---------------------------------------------------------------------------

using vexl::test::read_all;
using vexl::test::write_all;

// Bytes a text-mode or line-based copy would alter: NUL, CR LF, non-UTF-8.
std::string sample_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
  return bytes;
}

std::vector<std::string> names_in(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class AboutCopy : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/vexl-about-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr) << std::strerror(errno);
    dir_ = pattern;
    source_ = dir_ / "zpl-history.jsonl";
  }
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(dir_ / "ro", fs::perms::owner_all, ignored);
    fs::remove_all(dir_, ignored);
  }
  fs::path dir_;
  fs::path source_;
};

TEST_F(AboutCopy, CopiesEveryByteAndReportsTheCount) {
  // Empty, a typical 2048-byte history, and more than one read buffer.
  for (std::size_t size : {std::size_t{0}, std::size_t{2048}, std::size_t{200'003}}) {
    SCOPED_TRACE(size);
    const std::string bytes = sample_bytes(size);
    write_all(source_, bytes);
    const fs::path destination = dir_ / "saved.jsonl";
    fs::remove(destination);

    auto copied = copy_history(source_, destination);

    ASSERT_TRUE(copied) << copied.error().one_line();
    EXPECT_EQ(*copied, size);
    EXPECT_EQ(read_all(destination), bytes);
    EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"saved.jsonl", "zpl-history.jsonl"}));
  }
}

TEST_F(AboutCopy, NewFileGetsTheUsualPermissions) {
  write_all(source_, "{}\n");
  const mode_t old_mask = umask(022);
  auto copied = copy_history(source_, dir_ / "new.jsonl");
  umask(old_mask);
  ASSERT_TRUE(copied) << copied.error().one_line();
  struct stat info {};
  ASSERT_EQ(stat((dir_ / "new.jsonl").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644u);
}

TEST_F(AboutCopy, ReplacesALongerExistingFileKeepingItsPermissions) {
  const fs::path destination = dir_ / "saved.jsonl";
  write_all(destination, std::string(10'000, 'o'));
  ASSERT_EQ(chmod(destination.c_str(), 0640), 0);
  write_all(source_, "{\"job\":1}\n");

  auto copied = copy_history(source_, destination);

  ASSERT_TRUE(copied) << copied.error().one_line();
  EXPECT_EQ(*copied, 10u);
  EXPECT_EQ(read_all(destination), "{\"job\":1}\n");
  struct stat info {};
  ASSERT_EQ(stat(destination.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"saved.jsonl", "zpl-history.jsonl"}));
}

// Failures that hold for root too, covering each stage: opening the source,
// creating the temporary, reading, and the final rename.
struct FailureCase {
  const char* name;
  bool source_is_directory;
  const char* destination; // relative to the test directory
  bool destination_is_directory;
  int expected_errno;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.name;
}

class AboutCopyFailure : public AboutCopy, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(AboutCopyFailure, LeavesTheDestinationAloneAndNoTemporary) {
  const auto& c = GetParam();
  if (c.source_is_directory)
    fs::create_directory(source_);
  else
    write_all(source_, sample_bytes(4096));
  const fs::path destination = dir_ / c.destination;
  if (c.destination_is_directory)
    fs::create_directory(destination);
  else if (fs::exists(destination.parent_path()))
    write_all(destination, "previous save\n");
  const auto before = names_in(dir_);

  auto copied = copy_history(source_, destination);

  ASSERT_FALSE(copied);
  EXPECT_EQ(copied.error().one_line(), std::strerror(c.expected_errno));
  EXPECT_EQ(names_in(dir_), before);
  if (c.destination_is_directory) {
    EXPECT_TRUE(fs::is_empty(destination));
  } else if (fs::exists(destination.parent_path())) {
    EXPECT_EQ(read_all(destination), "previous save\n");
  }
}

INSTANTIATE_TEST_SUITE_P(
    About, AboutCopyFailure,
    ::testing::Values(FailureCase{"SourceIsADirectory", true, "saved.jsonl", false, EISDIR},
                      FailureCase{"DestinationDirectoryMissing", false, "gone/saved.jsonl", false,
                                  ENOENT},
                      FailureCase{"DestinationIsADirectory", false, "saved.jsonl", true, EISDIR}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AboutCopy, MissingSourceFailsWithTheSystemText) {
  auto copied = copy_history(source_, dir_ / "saved.jsonl");
  ASSERT_FALSE(copied);
  EXPECT_EQ(copied.error().one_line(), std::strerror(ENOENT));
  EXPECT_TRUE(fs::is_empty(dir_));
}

// Root ignores permission bits, so as root the copy runs in a child that has
// dropped to the unprivileged "nobody" ids first.
TEST_F(AboutCopy, ReadOnlyDirectoryFailsWithPermissionDenied) {
  write_all(source_, sample_bytes(2048));
  const fs::path read_only = dir_ / "ro";
  fs::create_directory(read_only);
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  ASSERT_EQ(chmod(source_.c_str(), 0644), 0);
  ASSERT_EQ(chmod(read_only.c_str(), 0555), 0);
  const fs::path destination = read_only / "saved.jsonl";

  std::string error;
  if (geteuid() != 0) {
    auto copied = copy_history(source_, destination);
    ASSERT_FALSE(copied);
    error = copied.error().one_line();
  } else {
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(pipe_fds[0]);
      if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
        _exit(2);
      auto copied = copy_history(source_, destination);
      const std::string text = copied ? "copied" : copied.error().one_line();
      const bool sent =
          write(pipe_fds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
      _exit(sent ? 0 : 3);
    }
    close(pipe_fds[1]);
    char buffer[256];
    ssize_t n = 0;
    while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0)
      error.append(buffer, static_cast<std::size_t>(n));
    close(pipe_fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2)
      GTEST_SKIP() << "cannot drop to an unprivileged user here";
    ASSERT_EQ(WEXITSTATUS(status), 0);
  }
  EXPECT_EQ(error, std::strerror(EACCES));
  EXPECT_TRUE(fs::is_empty(read_only));
}

} // namespace
