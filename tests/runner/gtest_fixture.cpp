// SPDX-License-Identifier: GPL-3.0-or-later
// A GoogleTest program that misbehaves on request, so that the test runner's
// counting can be tried on real output. Pick the tests with --gtest_filter and
// the misbehaviour with FIXTURE_MODE:
//   setup-fails   the global set-up fails, as when the display is missing
//   exit-after    the program ends with status 3 after a clean summary
#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace {

std::string_view mode() {
  const char* value = std::getenv("FIXTURE_MODE");
  return value != nullptr ? value : "";
}

class FixtureEnvironment : public ::testing::Environment {
public:
  void SetUp() override { ASSERT_NE(mode(), "setup-fails") << "no display"; }
};

} // namespace

TEST(Fixture, Passes) {
  EXPECT_EQ(1 + 1, 2);
}
TEST(Fixture, AlsoPasses) {
  EXPECT_TRUE(true);
}
TEST(Fixture, Fails) {
  EXPECT_EQ(1 + 1, 3);
}
TEST(Fixture, Skips) {
  GTEST_SKIP() << "not here";
}
TEST(Fixture, Crashes) {
  std::abort();
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new FixtureEnvironment);
  const int status = RUN_ALL_TESTS();
  if (mode() == "exit-after")
    return 3;
  return status;
}
