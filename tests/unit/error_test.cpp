// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/error.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

using vexl::Error;

namespace {

Error chain(std::initializer_list<const char*> outermost_first) {
  auto it = std::rbegin(outermost_first);
  Error error(*it++);
  for (; it != std::rend(outermost_first); ++it)
    error = std::move(error).context(*it);
  return error;
}

} // namespace

TEST(ErrorRendering, AllThreeFormsOfOneChain) {
  struct Case {
    Error error;
    std::string short_text, one_line, multi_line;
  };
  const Case cases[] = {
      {chain({"GetVersion"}), "GetVersion", "GetVersion", "GetVersion"},
      {chain({"invoke systemctl", "No such file or directory"}), "invoke systemctl",
       "invoke systemctl: No such file or directory",
       "invoke systemctl\n\nCaused by:\n    No such file or directory"},
      {chain({"connect to Brevalt Browser agent on session D-Bus", "connect to session D-Bus",
              "no bus"}),
       "connect to Brevalt Browser agent on session D-Bus",
       "connect to Brevalt Browser agent on session D-Bus: connect to session D-Bus: no bus",
       "connect to Brevalt Browser agent on session D-Bus\n\nCaused by:\n"
       "    0: connect to session D-Bus\n    1: no bus"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.short_text(), c.short_text);
    EXPECT_EQ(c.error.one_line(), c.one_line);
    EXPECT_EQ(c.error.multi_line(), c.multi_line);
  }
}

TEST(ErrorRendering, IndexesAreRightAlignedInFiveColumns) {
  Error error("cause 11");
  for (int i = 10; i >= 0; --i)
    error = std::move(error).context("cause " + std::to_string(i));
  error = std::move(error).context("top");
  const std::string text = error.multi_line();
  EXPECT_NE(text.find("\n    0: cause 0\n"), std::string::npos);
  EXPECT_NE(text.find("\n   10: cause 10\n"), std::string::npos);
  EXPECT_TRUE(text.ends_with("\n   11: cause 11"));
}

TEST(ErrorRendering, ContinuationLinesAlignUnderTheirFirstLine) {
  EXPECT_EQ(chain({"top", "line one\nline two"}).multi_line(),
            "top\n\nCaused by:\n    line one\n    line two");
  EXPECT_EQ(chain({"top", "a\nb", "c"}).multi_line(),
            "top\n\nCaused by:\n    0: a\n       b\n    1: c");
}

TEST(ErrorFromGError, RemoteErrorsReadNameColonMessage) {
  g_autoptr(GError) remote =
      g_dbus_error_new_for_dbus_error("com.brevalt.BrowserAgent1.Error.Internal", "boom");
  EXPECT_EQ(Error::from_gerror(remote).one_line(),
            "com.brevalt.BrowserAgent1.Error.Internal: boom");

  g_autoptr(GError) bare = g_dbus_error_new_for_dbus_error("org.freedesktop.DBus.Error.Failed", "");
  EXPECT_EQ(Error::from_gerror(bare).one_line(), "org.freedesktop.DBus.Error.Failed: no details");

  g_autoptr(GError) local =
      g_error_new_literal(G_IO_ERROR, G_IO_ERROR_TIMED_OUT, "Timeout was reached");
  EXPECT_EQ(Error::from_gerror(local).one_line(), "Timeout was reached");
}

TEST(ErrorResults, MapTouchesOnlySuccesses) {
  auto doubled = vexl::map_result(vexl::Result<int>(21), [](int v) { return v * 2; });
  EXPECT_EQ(*doubled, 42);
  auto passed = vexl::map_result(vexl::Result<int>(vexl::fail("x")), [](int v) { return v; });
  EXPECT_EQ(passed.error().short_text(), "x");
}
