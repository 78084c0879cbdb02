// SPDX-License-Identifier: GPL-3.0-or-later
// The renderer's readers: command framing, parameters, field text and
// graphic payloads, font sizes.
#include "render/fonts.hpp"
#include "render/graphic.hpp"
#include "render/lexer.hpp"
#include "render/params.hpp"
#include "render/text_codec.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace {

using namespace vexl::render;

std::string names(const std::vector<Command>& commands) {
  std::string out;
  for (const auto& c : commands)
    out += (out.empty() ? "" : " ") + c.label();
  return out;
}

TEST(RenderLexer, SplitsCommandsAndKeepsFieldData) {
  struct Case {
    const char* what;
    std::string zpl;
    const char* names;
    std::size_t index; // the command whose parameters are checked
    std::string params;
  };
  const Case cases[] = {
      {"plain label", "^XA^FO10,20^FDHello^FS^XZ", "^XA ^FO ^FD ^FS ^XZ", 1, "10,20"},
      {"field data keeps commas", "^XA^FDa,b^FS", "^XA ^FD ^FS", 1, "a,b"},
      {"a tilde ends field data as the printer reads it", "^FDa~JAb^FS", "^FD ~JA ^FS", 0, "a"},
      {"line ends inside parameters are dropped", "^FO10,\r\n20\n^FS", "^FO ^FS", 0, "10,20"},
      {"lower-case names", "^xa^fo1,2^xz", "^XA ^FO ^XZ", 1, "1,2"},
      {"bytes before the first command are dropped", "junk\n^XA", "^XA", 0, ""},
      {"a prefix without a name ends the stream", "^XA^F", "^XA", 0, ""},
      {"tilde commands end parameters", "^LH0,0~JA^XZ", "^LH ~JA ^XZ", 0, "0,0"},
      {"^CC changes the caret", "^CC+\n+XA+FO1,2+FS", "^CC ^XA ^FO ^FS", 2, "1,2"},
      {"~CT changes the tilde", "~CT#^XA#JA^XZ", "~CT ^XA ~JA ^XZ", 0, "#"},
      {"a binary graphic may hold carets", std::string("^GFB,3,3,1,^~\x00^FS", 17), "^GF ^FS", 0,
       std::string("B,3,3,1,^~\x00", 11)},
      {"a short binary graphic ends with the stream", "^GFB,9,9,1,ab", "^GF", 0, "B,9,9,1,ab"},
      {"a doubled caret starts over", "^XA^^FO1,2^FS", "^XA ^FO ^FS", 1, "1,2"},
      {"a doubled tilde starts over", "^XA~~JA^FO1,2", "^XA ~JA ^FO", 2, "1,2"},
      {"a prefix inside a name starts over", "^XA^F^FO1,2^F~JA", "^XA ^FO ~JA", 1, "1,2"},
      {"doubled carets in field data", "^FDa^^^FS", "^FD ^FS", 0, "a"},
  };
  for (const auto& c : cases) {
    const auto commands = tokenize(c.zpl);
    EXPECT_EQ(names(commands), c.names) << c.what;
    if (c.index < commands.size()) {
      EXPECT_EQ(commands[c.index].params, c.params) << c.what;
    }
  }
}

TEST(RenderLexer, DelimiterChangeAndNamesThatAreNotText) {
  const auto commands = tokenize("^CD;^FO1;2^FS");
  ASSERT_EQ(commands.size(), 3u);
  EXPECT_EQ(commands[1].delimiter, ';');
  EXPECT_EQ(commands[1].params, "1;2");

  Command odd;
  odd.kind = '~';
  odd.name = std::string("\x01\xFF", 2);
  EXPECT_EQ(odd.label(), "~\\x01\\xFF");
}

TEST(RenderParams, NumbersAreClampedAndFallBack) {
  const Params p("12, 99999 ,abc,,-5,7x,2.5,99999999999999999999", ',');
  ASSERT_EQ(p.size(), 8u);
  EXPECT_EQ(p.integer(0, 0, 0, 100), 12);
  EXPECT_EQ(p.integer(1, 0, 0, 100), 100) << "clamped to the range";
  EXPECT_EQ(p.integer(2, 7, 0, 100), 7) << "not a number: the default";
  EXPECT_EQ(p.integer(3, 7, 0, 100), 7) << "empty: the default";
  EXPECT_EQ(p.integer(4, 7, 0, 100), 0) << "negative: clamped";
  EXPECT_EQ(p.integer(5, 0, 0, 100), 7) << "leading digits count";
  EXPECT_EQ(p.integer(8, 3, 0, 100), 3) << "absent";
  EXPECT_EQ(p.integer(7, 0, 0, 100), 100) << "overflow: the top of the range";
  EXPECT_DOUBLE_EQ(p.number(6, 3.0, 2.0, 3.0), 2.5);
  EXPECT_DOUBLE_EQ(p.number(2, 3.0, 2.0, 3.0), 3.0);
  EXPECT_DOUBLE_EQ(p.number(1, 3.0, 2.0, 3.0), 3.0);
}

TEST(RenderParams, LettersAndTheLastFieldKeepingTheRest) {
  const Params p("r, y ,Q", ',');
  EXPECT_EQ(p.letter(0, 'N', "NRIB"), 'R');
  EXPECT_EQ(p.letter(2, 'N', "NRIB"), 'N');
  EXPECT_TRUE(p.yes_no(1, false));
  EXPECT_FALSE(p.yes_no(2, false));

  const Params graphic("A,4,4,1,FF,00,:", ',', 5);
  ASSERT_EQ(graphic.size(), 5u);
  EXPECT_EQ(graphic.raw(4), "FF,00,:");
}

TEST(RenderText, HexEscapes) {
  struct Case {
    std::string data;
    char indicator;
    std::string decoded;
  };
  const Case cases[] = {
      {"_41_42C", '_', "ABC"}, {"a_7eb", '_', "a~b"},         {"_4", '_', "_4"},
      {"_GG_", '_', "_GG_"},   {"50#25 off", '#', "50% off"}, {"_C3_A4", '_', "\xC3\xA4"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(decode_hex_escapes(c.data, c.indicator), c.decoded) << c.data;
}

TEST(RenderText, CharacterSets) {
  EXPECT_EQ(charset_for(0), Charset::Cp850);
  EXPECT_EQ(charset_for(27), Charset::Cp1252);
  EXPECT_EQ(charset_for(28), Charset::Utf8);
  EXPECT_FALSE(charset_for(29).has_value()) << "UTF-16 is not shown";
  EXPECT_FALSE(charset_for(5).has_value()) << "national variants are not shown";

  EXPECT_EQ(to_utf8("K\x81hl", Charset::Cp850), "K\xC3\xBChl");      // ü
  EXPECT_EQ(to_utf8("\x80 5", Charset::Cp1252), "\xE2\x82\xAC 5");   // €
  EXPECT_EQ(to_utf8("a\x81", Charset::Cp1252), "a\xEF\xBF\xBD");     // undefined in 1252
  EXPECT_EQ(to_utf8("\xC3\xA4pfel", Charset::Utf8), "\xC3\xA4pfel"); // ä
  EXPECT_EQ(to_utf8("a\xC3", Charset::Utf8), "a\xEF\xBF\xBD");       // cut sequence
}

std::string rows_of(const Bitmap& bitmap) {
  std::string out;
  for (int y = 0; y < bitmap.rows; ++y) {
    for (int x = 0; x < bitmap.row_bytes; ++x) {
      char hex[3];
      g_snprintf(hex, sizeof hex, "%02X", bitmap.bits[y * bitmap.row_bytes + x]);
      out += hex;
    }
    out += y + 1 < bitmap.rows ? "|" : "";
  }
  return out;
}

TEST(RenderGraphic, AsciiHexWithRunLengthCompression) {
  struct Case {
    const char* what;
    const char* data;
    std::size_t total;
    int row_bytes;
    const char* rows;
  };
  const Case cases[] = {
      {"plain hex over two rows", "F00F\n0FF0", 4, 2, "F00F|0FF0"},
      {"repeat counts add up", "IFGA", 2, 2, "FFFA"},
      {"g is twenty", "g0", 10, 10, "00000000000000000000"},
      {"comma fills the row with white", "F,FF", 4, 2, "F000|FF00"},
      {"exclamation fills the row with black", "0!", 2, 2, "0FFF"},
      {"colon repeats the row above", "A5C3::", 6, 2, "A5C3|A5C3|A5C3"},
      {"a colon on the first row is white", ":FF", 2, 1, "00|FF"},
      {"missing data stays white, extra is ignored", "FF", 3, 1, "FF|00|00"},
      {"lower-case hex digits", "ab", 1, 1, "AB"},
  };
  for (const auto& c : cases) {
    const auto bitmap = decode_text_graphic(c.data, c.total, c.row_bytes);
    ASSERT_TRUE(bitmap.has_value()) << c.what << ": " << bitmap.error().one_line();
    EXPECT_EQ(rows_of(*bitmap), c.rows) << c.what;
  }
}

// ":Z64:" (or ":B64:"), Base64, ':' and the CRC, as label software writes it.
std::string encoded(const std::string& raw, bool compress, int crc_offset = 0) {
  std::string payload = raw;
  if (compress) {
    uLongf size = compressBound(raw.size());
    payload.resize(size);
    compress2(reinterpret_cast<Bytef*>(payload.data()), &size,
              reinterpret_cast<const Bytef*>(raw.data()), raw.size(), 9);
    payload.resize(size);
  }
  gchar* base64 = g_base64_encode(reinterpret_cast<const guchar*>(payload.data()), payload.size());
  std::string text = base64;
  g_free(base64);
  char crc[5];
  g_snprintf(crc, sizeof crc, "%04X", (crc16_ccitt(text) + crc_offset) & 0xFFFF);
  return std::string(compress ? ":Z64:" : ":B64:") + text + ":" + crc;
}

TEST(RenderGraphic, Base64AndZlibPayloadsWithTheirCrc) {
  EXPECT_EQ(crc16_ccitt("123456789"), 0x31C3) << "CRC-16/XMODEM check value";

  const std::string raw("\xF0\x0F\xAA\x55", 4);
  for (bool compress : {false, true}) {
    const auto bitmap = decode_text_graphic(encoded(raw, compress), 4, 2);
    ASSERT_TRUE(bitmap.has_value()) << bitmap.error().one_line();
    EXPECT_EQ(rows_of(*bitmap), "F00F|AA55");

    const auto bad = decode_text_graphic(encoded(raw, compress, 1), 4, 2);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().one_line(), "graphic data fails its CRC check");
  }
  EXPECT_FALSE(decode_text_graphic(":Z64:eJwLAA==", 4, 2).has_value()) << "no CRC";
  const std::string not_zlib = ":Z64:QUJD:" + [] {
    char crc[5];
    g_snprintf(crc, sizeof crc, "%04X", crc16_ccitt("QUJD"));
    return std::string(crc);
  }();
  EXPECT_FALSE(decode_text_graphic(not_zlib, 4, 2).has_value()) << "not zlib data";
}

TEST(RenderGraphic, SizesAreBounded) {
  // A megabyte of zeros compresses to about a kilobyte: only the announced
  // size is ever inflated.
  const std::string bomb = encoded(std::string(1 << 20, '\0'), true);
  const auto small = decode_text_graphic(bomb, 8, 1);
  ASSERT_TRUE(small.has_value());
  EXPECT_EQ(small->bits.size(), 8u);

  EXPECT_FALSE(decode_text_graphic("FF", 0, 1).has_value());
  EXPECT_FALSE(decode_text_graphic("FF", 1, 0).has_value());
  EXPECT_FALSE(decode_text_graphic("FF", 64u << 20, 100).has_value()) << "too large";
  EXPECT_FALSE(decode_text_graphic("FF", 5000, 5000).has_value()) << "rows too wide";

  const auto binary = decode_binary_graphic(std::string("\x81\x7E", 2), 4, 2);
  ASSERT_TRUE(binary.has_value());
  EXPECT_EQ(rows_of(*binary), "817E|0000");
}

TEST(RenderFonts, SizesFollowThePrinterRules) {
  struct Case {
    const char* what;
    FontRequest request;
    int cell_height, width, advance;
  };
  const Case cases[] = {
      {"font 0 as asked", {'0', 30, 20}, 30, 20, 0},
      {"font 0 width from height", {'0', 40, 0}, 40, 40, 0},
      {"font 0 height from width", {'0', 0, 25}, 25, 25, 0},
      {"font 0 default", {'0', 0, 0}, 15, 12, 0},
      {"font 0 below its smallest size", {'0', 2, 2}, 10, 10, 0},
      {"font A at 1", {'A', 0, 0}, 9, 5, 6},
      {"font A at 2 from 18", {'A', 18, 10}, 18, 10, 12},
      {"font D rounds 25 to 1", {'D', 25, 0}, 18, 10, 12},
      {"font D rounds 30 to 2", {'D', 30, 0}, 36, 20, 24},
      {"magnification stops at 10", {'B', 500, 500}, 110, 70, 90},
      {"width alone sets both", {'F', 0, 39}, 78, 39, 48},
  };
  for (const auto& c : cases) {
    const auto metrics = resolve_font(c.request);
    ASSERT_TRUE(metrics.has_value()) << c.what;
    EXPECT_EQ(metrics->cell_height, c.cell_height) << c.what;
    EXPECT_EQ(metrics->width, c.width) << c.what;
    EXPECT_EQ(metrics->advance, c.advance) << c.what;
  }
  EXPECT_FALSE(resolve_font({'P', 20, 20}).has_value());
  EXPECT_FALSE(is_known_font('@'));
}

} // namespace
