// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/display_text.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using vexl::text::readable;
using vexl::text::shorten_middle;
using namespace std::string_literals;

struct ReadableCase {
  const char* name;
  std::string input;
  std::string expected;
};

void PrintTo(const ReadableCase& c, std::ostream* os) {
  *os << c.name;
}

class Readable : public ::testing::TestWithParam<ReadableCase> {};

TEST_P(Readable, ShowsEveryCharacterVisibly) {
  EXPECT_EQ(readable(GetParam().input), GetParam().expected);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Texts, Readable,
    ::testing::Values(
        ReadableCase{"plain ASCII, backslash and markup kept",
                     "https://R&D.example:8443/<b>?q=C:\\tmp", "https://R&D.example:8443/<b>?q=C:\\tmp"},
        ReadableCase{"letters of other scripts and emoji",
                     "Zürich пример 例え.jp מדפסת 🖨", "Zürich пример 例え.jp מדפסת 🖨"},
        ReadableCase{"bidi override reversing a host",
                     "https://\u202Eelgoog.com\u202C", "https://\\u{202E}elgoog.com\\u{202C}"},
        ReadableCase{"embeddings, isolates and marks",
                     "\u202A\u202B\u202D\u2066\u2067\u2068\u2069\u200E\u200F\u061C",
                     "\\u{202A}\\u{202B}\\u{202D}\\u{2066}\\u{2067}\\u{2068}\\u{2069}"
                     "\\u{200E}\\u{200F}\\u{061C}"},
        ReadableCase{"zero-width and other invisible characters",
                     "go\u200Bo\u200Cg\u200Dl\u2060e\uFEFF.c\u00ADo\u3164m\uFE0F\U000E0041",
                     "go\\u{200B}o\\u{200C}g\\u{200D}l\\u{2060}e\\u{FEFF}.c\\u{00AD}o\\u{3164}m"
                     "\\u{FE0F}\\u{E0041}"},
        ReadableCase{"C0, DEL, C1 and line separators forge no lines",
                     "a\nb\r\tc\0d\x7F" "e\u0085f\u009B\u2028\u2029"s,
                     "a\\u{000A}b\\u{000D}\\u{0009}c\\u{0000}d\\u{007F}e\\u{0085}f\\u{009B}"
                     "\\u{2028}\\u{2029}"},
        ReadableCase{"invalid UTF-8 bytes, one escape each",
                     "a\xFF" "b\x80\xC0\xAF\xED\xA0\x80\xF4\x90\x80\x80\xE2\x82",
                     "a\\xFFb\\x80\\xC0\\xAF\\xED\\xA0\\x80\\xF4\\x90\\x80\\x80\\xE2\\x82"},
        ReadableCase{"a broken sequence does not swallow the next character",
                     "\xE2\x82" "A\xF0\x9F\xA4" "\u00E9", "\\xE2\\x82A\\xF0\\x9F\\xA4\u00E9"},
        ReadableCase{"empty", "", ""}));
// clang-format on

// Every control, format and separator character that GLib knows is escaped;
// letters, digits, punctuation and symbols are not (the fillers that show as
// blank aside).
TEST(Readable, AgreesWithTheUnicodeCategoriesOfEveryCodePoint) {
  for (gunichar c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF)
      continue;
    char utf8[6];
    const std::string one(utf8, g_unichar_to_utf8(c, utf8));
    const bool escaped = readable(one) != one;
    switch (g_unichar_type(c)) {
    case G_UNICODE_CONTROL:
    case G_UNICODE_FORMAT:
    case G_UNICODE_LINE_SEPARATOR:
    case G_UNICODE_PARAGRAPH_SEPARATOR:
      EXPECT_TRUE(escaped) << std::hex << c;
      break;
    case G_UNICODE_UNASSIGNED:
    case G_UNICODE_PRIVATE_USE:
    case G_UNICODE_SPACE_SEPARATOR:
    case G_UNICODE_NON_SPACING_MARK:
      break; // only the default-ignorable ones are escaped
    default:
      const bool blank_filler = c == 0x115F || c == 0x1160 || c == 0x3164 || c == 0xFFA0;
      EXPECT_EQ(escaped, blank_filler) << std::hex << c;
    }
  }
}

struct ShortenCase {
  const char* name;
  std::string input;
  std::size_t max_chars;
  std::string expected;
};

void PrintTo(const ShortenCase& c, std::ostream* os) {
  *os << c.name;
}

class ShortenMiddle : public ::testing::TestWithParam<ShortenCase> {};

TEST_P(ShortenMiddle, KeepsBothEndsAndCutsBetweenCharacters) {
  EXPECT_EQ(shorten_middle(GetParam().input, GetParam().max_chars), GetParam().expected);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Texts, ShortenMiddle,
    ::testing::Values(
        ShortenCase{"fits exactly", "abcdef", 6, "abcdef"},
        ShortenCase{"one too many: the head gets the odd one", "abcdefg", 6, "abc…fg"},
        ShortenCase{"even split", "abcdefgh", 5, "ab…gh"},
        ShortenCase{"two-byte letters are never split", "ääääää", 4, "ää…ä"},
        ShortenCase{"four-byte characters are never split", "🖨🖨🖨🖨🖨", 3, "🖨…🖨"},
        ShortenCase{"an invalid byte is one character", "\xFF\xFE\xFD\xFC", 3, "\xFF…\xFC"},
        ShortenCase{"a stray byte before the tail stays out of it", "abcdef\x80€", 4, "ab…€"},
        ShortenCase{"room for the ellipsis only", "abc", 1, "…"},
        ShortenCase{"no room at all", "abc", 0, ""},
        ShortenCase{"empty", "", 0, ""}));
// clang-format on

TEST(ShortenMiddle, AMegabyteOriginKeepsItsStartAndEnd) {
  const std::string origin = "https://start.example/" + std::string(1 << 20, 'x') + "/the-end";
  const std::string shown = shorten_middle(origin, 121);
  EXPECT_EQ(g_utf8_strlen(shown.c_str(), -1), 121);
  EXPECT_TRUE(shown.starts_with("https://start.example/"));
  EXPECT_TRUE(shown.ends_with("/the-end"));
  EXPECT_NE(shown.find("x…x"), std::string::npos);
}

} // namespace

namespace {

// Escapes can make a text ten times longer: the bound holds for what is
// shown, and the result is readable, valid UTF-8 cut between characters.
TEST(ReadableWithin, BoundsTheEscapedText) {
  struct Case {
    const char* name;
    std::string input;
    std::size_t max;
    std::string expected;
  } cases[] = {
      {"short", "Zebra ZD421", 20, "Zebra ZD421"},
      {"exactly at the bound", std::string(20, 'a'), 20, std::string(20, 'a')},
      {"one over", std::string(21, 'a'), 20, std::string(10, 'a') + "…" + std::string(9, 'a')},
      {"two-byte letters", std::string(30, 'x') + "é", 10, "xxxxx…xxxé"},
      {"four-byte characters", "😀😀😀😀😀😀😀😀😀😀😀😀", 5, "😀😀…😀😀"},
      {"controls escaped, then bounded", std::string(40, '\x01'), 20, "\\u{0001}\\u…}\\u{0001}"},
      {"an override stays visible", "\u202Eevil", 20, "\\u{202E}evil"},
      {"invalid bytes", "ok\xFF\xFE", 20, "ok\\xFF\\xFE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string shown = vexl::text::readable_within(c.input, c.max);
    EXPECT_EQ(shown, c.expected);
    EXPECT_TRUE(g_utf8_validate(shown.data(), static_cast<gssize>(shown.size()), nullptr));
    EXPECT_LE(g_utf8_strlen(shown.data(), static_cast<gssize>(shown.size())),
              static_cast<glong>(c.max));
  }
}

TEST(Breakable, BreaksOnlyLongRunsWithoutASpace) {
  const std::string zw = "\u200b";
  struct Case {
    const char* name;
    std::string input;
    std::string expected;
  } cases[] = {
      {"short words unchanged", "ZD42 · 4.00 × 6.00 in", "ZD42 · 4.00 × 6.00 in"},
      {"a run of exactly four", "abcd efgh", "abcd efgh"},
      {"a longer run breaks after every four", "abcdefghij", "abcd" + zw + "efgh" + zw + "ij"},
      {"a space starts the count again", "abcde fghij", "abcd" + zw + "e fghi" + zw + "j"},
      {"characters, not bytes", "ééééé", "éééé" + zw + "é"},
      {"nothing after a run that ends the text", "abcdefgh", "abcd" + zw + "efgh"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(vexl::text::breakable(c.input, 4), c.expected);
  }
  // The default leaves every ordinary text as it is.
  const std::string serial(vexl::text::kUnbrokenRunChars, 'S');
  EXPECT_EQ(vexl::text::breakable(serial), serial);
}

} // namespace
