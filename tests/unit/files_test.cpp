// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/files.hpp"

#include "../common/files.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class SaveText : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/vexl-files-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr) << std::strerror(errno);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::size_t files_in_dir() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), {}));
  }
  fs::path dir_;
};

TEST_F(SaveText, ReplacesTheFileWithExactlyTheText) {
  const fs::path path = dir_ / "merged.txt";
  vexl::test::write_all(path, std::string(50'000, 'o'));
  const std::string text("line one\nline\0two\r\n", 20);
  ASSERT_TRUE(vexl::files::save_text(path, text));
  EXPECT_EQ(vexl::test::read_all(path), text);
  EXPECT_EQ(files_in_dir(), 1u);
}

TEST_F(SaveText, FailureLeavesNoFileBehind) {
  // The rename fails on a directory; nothing half-written may remain.
  const fs::path path = dir_ / "taken";
  fs::create_directory(path);
  const auto saved = vexl::files::save_text(path, "text");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().one_line(), std::strerror(EISDIR));
  EXPECT_EQ(files_in_dir(), 1u);
  EXPECT_TRUE(fs::is_empty(path));

  const auto missing = vexl::files::save_text(dir_ / "gone" / "merged.txt", "text");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().one_line(), std::strerror(ENOENT));
}

} // namespace
