// SPDX-License-Identifier: GPL-3.0-or-later
#include "render/barcode.hpp"
#include "render/code128.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using namespace vexl::render;
using namespace vexl::render::code128;

// encode_code128 ends values with the mod 103 check character, which the table rows leave out. The
// vector is taken by value, so popping it leaves the caller's copy untouched.
std::vector<int> without_check(std::vector<int> values) {
  values.pop_back();
  return values;
}

// One table row: the data and mode character passed to encode_code128, the check_digit flag, the
// expected start and data values, and the human-readable text. name becomes the gtest parameter
// name, so it must be unique and use only letters, digits and underscores.
struct EncodingCase {
  const char* name;
  std::string data;
  char mode;
  bool check_digit;
  std::vector<int> values; // start and data characters, no check character
  std::string text;
};

// Letters in subsets A and B have the value of their code minus 32.
constexpr int v(char c) {
  // For example, 'H' is 72 in ASCII, so v('H') is 40.
  return c - 32;
}

class Code128Encoding : public testing::TestWithParam<EncodingCase> {};

// Each row is encoded and compared twice: the values after dropping the trailing check character,
// and the interpretation text.
TEST_P(Code128Encoding, ChoosesTheSubsetsAndCharacters) {
  const EncodingCase& c = GetParam();
  auto symbol = encode_code128(c.data, c.mode, c.check_digit);
  // ASSERT keeps the following lines from dereferencing a failed result; the error text is built
  // only when the assertion fails.
  ASSERT_TRUE(symbol) << symbol.error().one_line();
  EXPECT_EQ(without_check(symbol->values), c.values);
  EXPECT_EQ(symbol->text, c.text);
}

// The lambda names each instance after its row. Worked values from the rows: in subset A, control
// byte 1 takes 65; the escapes ">0", "><" and ">=" give '>', '^' and '~', whose values are 62, 94
// and 126 minus 32, so 30, 62 and 94; in the UCC row, the 19 digits after FNC1 plus the mod 10
// digit '0' make ten pairs, 00 through 20. In mode A, "AB12345" keeps its first digit in subset B
// so the remaining four pair up in C.
INSTANTIATE_TEST_SUITE_P(
    Table, Code128Encoding,
    testing::Values(
        // Mode N: subset B unless a start code says otherwise.
        EncodingCase{"DefaultB", "Hi1", 'N', false, {kStartB, v('H'), v('i'), v('1')}, "Hi1"},
        EncodingCase{"StartC", ">;382436", 'N', false, {kStartC, 38, 24, 36}, "382436"},
        EncodingCase{"StartA", ">9AB\x01", 'N', false, {kStartA, v('A'), v('B'), 65}, "AB"},
        EncodingCase{
            "SwitchesCtoBtoA",
            ">;382436>6CODE>752",
            'N',
            false,
            {kStartC, 38, 24, 36, kCodeB, v('C'), v('O'), v('D'), v('E'), kCodeA, v('5'), v('2')},
            "382436CODE52"},
        EncodingCase{"SubsetCIgnoresLetterFirstInPair",
                     ">;38D2436",
                     'N',
                     false,
                     {kStartC, 38, 24, 36},
                     "382436"},
        EncodingCase{
            "SubsetCDropsPairWithLetterSecond", ">;1D234", 'N', false, {kStartC, 23}, "23"},
        EncodingCase{"SubsetCDropsUnpairedDigitBeforeCode",
                     ">;123>6A",
                     'N',
                     false,
                     {kStartC, 12, kCodeB, v('A')},
                     "12A"},
        EncodingCase{"EscapesForReservedCharacters",
                     "a>0b><c>=",
                     'N',
                     false,
                     {kStartB, v('a'), 30, v('b'), 62, v('c'), 94},
                     "a>b^c~"},
        EncodingCase{"UnknownInvocationIsLiteral",
                     "1>A",
                     'N',
                     false,
                     {kStartB, v('1'), v('>'), v('A')},
                     "1>A"},
        EncodingCase{"ShiftFunctionsAndFnc4",
                     ">9A>4b>7>6>6>2>3",
                     'N',
                     false,
                     {kStartA, v('A'), kShift, v('b'), kFnc4A, kCodeB, kFnc4B, kFnc3, kFnc2},
                     "Ab"},
        EncodingCase{"Fnc1InSubsetC", ">;>810", 'N', false, {kStartC, kFnc1, 10}, "10"},
        EncodingCase{"UccCheckDigitCompletesTheLastPair",
                     ">;>80012345123451234512",
                     'N',
                     true,
                     {kStartC, kFnc1, 0, 12, 34, 51, 23, 45, 12, 34, 51, 20},
                     "00123451234512345120"},
        // Mode A: the printer's own subsets.
        EncodingCase{"AutoFourDigitsStartC", "1234", 'A', false, {kStartC, 12, 34}, "1234"},
        EncodingCase{"AutoTwoDigitsStartC", "12", 'A', false, {kStartC, 12}, "12"},
        EncodingCase{
            "AutoThreeDigitsStayB", "123", 'A', false, {kStartB, v('1'), v('2'), v('3')}, "123"},
        EncodingCase{"AutoEvenRunSwitchesBeforeIt",
                     "AB1234CD",
                     'A',
                     false,
                     {kStartB, v('A'), v('B'), kCodeC, 12, 34, kCodeB, v('C'), v('D')},
                     "AB1234CD"},
        EncodingCase{"AutoOddRunSwitchesAfterFirstDigit",
                     "AB12345",
                     'A',
                     false,
                     {kStartB, v('A'), v('B'), v('1'), kCodeC, 23, 45},
                     "AB12345"},
        EncodingCase{"AutoOddRunAtStartLeavesC",
                     "12345",
                     'A',
                     false,
                     {kStartC, 12, 34, kCodeB, v('5')},
                     "12345"},
        EncodingCase{"AutoControlFirstStartsA",
                     "\x01\x02"
                     "ab",
                     'A',
                     false,
                     {kStartA, 65, 66, kCodeB, v('a'), v('b')},
                     "ab"},
        EncodingCase{"AutoShiftsForOneControl",
                     "ab\x01"
                     "c",
                     'A',
                     false,
                     {kStartB, v('a'), v('b'), kShift, 65, v('c')},
                     "abc"},
        EncodingCase{"AutoFnc1AndStartCode",
                     ">;>81234>8AB",
                     'A',
                     false,
                     {kStartC, kFnc1, 12, 34, kFnc1, kCodeB, v('A'), v('B')},
                     "1234AB"},
        // Mode U: an SSCC after FNC1, its check digit computed.
        EncodingCase{"UccCase",
                     "0012345123451234512",
                     'U',
                     false,
                     {kStartC, kFnc1, 0, 12, 34, 51, 23, 45, 12, 34, 51, 20},
                     "(00) 1 2345123 451234512 0"},
        EncodingCase{"UccCaseFillsWithZeros",
                     "001234",
                     'U',
                     false,
                     {kStartC, kFnc1, 0, 12, 34, 0, 0, 0, 0, 0, 0, 2},
                     "(00) 1 2340000 000000000 2"},
        // Mode D: identifiers in parentheses, FNC1 after variable-length data.
        EncodingCase{"UccEanChained",
                     "(01)0950110153000(10)ABC(37)25",
                     'D',
                     false,
                     {kStartC, kFnc1, 1, 9, 50, 11, 1, 53, 0, 3, 10, kCodeB, v('A'), v('B'), v('C'),
                      kFnc1, kCodeC, 37, 25},
                     "(01)09501101530003(10)ABC(37)25"},
        EncodingCase{"UccEanKeepsGivenCheckDigit",
                     "(00) 012345678901234567",
                     'D',
                     false,
                     {kStartC, kFnc1, 0, 1, 23, 45, 67, 89, 1, 23, 45, 67},
                     "(00) 012345678901234567"}),
    [](const testing::TestParamInfo<EncodingCase>& info) { return info.param.name; });

// check_digit is false here, yet values still ends with the mod 103 character. Start B counts 104
// with weight 1, and each data character is weighted by its position.
TEST(Code128, CheckCharacterIsTheWeightedSumModulo103) {
  auto symbol = encode_code128("PJJ123C", 'N', false);
  ASSERT_TRUE(symbol);
  // 104 + 48 + 2·42 + 3·42 + 4·17 + 5·18 + 6·19 + 7·35 = 879 = 8·103 + 55
  EXPECT_EQ(symbol->values.back(), 55);
}

// Weights 3 and 1 alternate from the rightmost digit. For "590123412345": 5·3 + 4 + 3·3 + 2 + 1·3
// + 4 + 3·3 + 2 + 1·3 + 0 + 9·3 + 5 = 83, and 10 minus 3 gives 7.
TEST(Code128, Mod10CheckDigit) {
  EXPECT_EQ(mod10_check_digit("12345123451234512"), '0');
  EXPECT_EQ(mod10_check_digit("0950110153000"), '3');
  EXPECT_EQ(mod10_check_digit("590123412345"), '7');
}

// code128_modules returns the pattern for the one value given plus the 13-module stop, hence 24
// modules. Every value from 0 through kStartC is checked.
TEST(Code128, EveryPatternIsElevenModulesWithEvenBars) {
  for (int value = 0; value <= kStartC; ++value) {
    std::vector<bool> modules = code128_modules({value});
    ASSERT_EQ(modules.size(), 11u + 13u) << value;
    int bars = 0;
    // Only the first 11 modules, the symbol character itself, are counted; the stop is excluded.
    for (std::size_t i = 0; i < 11; ++i)
      bars += modules[i];
    EXPECT_EQ(bars % 2, 0) << value;
    EXPECT_TRUE(modules.front()) << value;
    EXPECT_FALSE(modules[10]) << value;
  }
}

// Each of these leaves nothing encodable: empty data; a letter or a lone unpaired digit after
// switching to subset C; bytes above 127. In mode A, a bare FNC1 is refused too. The length limit
// lies between 256 and 257 characters.
TEST(Code128, RefusesDataWithNothingToEncodeOrTooLong) {
  for (const char* data : {"", ">;A", ">;1", "\x80\x81"})
    EXPECT_FALSE(encode_code128(data, 'N', false)) << data;
  EXPECT_FALSE(encode_code128("", 'A', false));
  EXPECT_FALSE(encode_code128(">8", 'A', false));
  EXPECT_FALSE(encode_code128("", 'D', false));
  EXPECT_FALSE(encode_code128(std::string(257, 'A'), 'A', false));
  EXPECT_TRUE(encode_code128(std::string(256, 'A'), 'A', false));
}

// Only the symbology and data are set; every other field stays as BarcodeSpec{} leaves it, so the
// tests below depend on draw_barcode's handling of those defaults.
BarcodeSpec spec_of(Symbology symbology, std::string data) {
  BarcodeSpec spec{};
  spec.symbology = symbology;
  spec.data = std::move(data);
  return spec;
}

// With "Hello", the characters are start, five letters and check: 7 × 11 + 13 = 90 modules, or 270
// dots at 3 dots per module.
TEST(DrawBarcode, Code128BarsAtTheModuleWidthFromTheOrigin) {
  BarcodeSpec spec = spec_of(Symbology::Code128, "Hello");
  spec.module_width = 3;
  spec.height = 50;
  auto drawing = draw_barcode(spec);
  ASSERT_TRUE(drawing);
  // start, five letters, check: 11 modules each, and the 13-module stop
  EXPECT_EQ(drawing->width, (7 * 11 + 13) * 3);
  EXPECT_EQ(drawing->height, 50);
  EXPECT_EQ(drawing->bars.front().x, 0);
  // No quiet zone is added: the first bar starts at x 0 and the last one ends exactly at the
  // drawing's width.
  EXPECT_EQ(drawing->bars.back().x + drawing->bars.back().w, drawing->width);
  for (const Rect& bar : drawing->bars) {
    EXPECT_EQ(bar.y, 0);
    EXPECT_EQ(bar.h, 50);
    // Adjacent dark modules merge into one rectangle, so a bar's width is any multiple of the
    // module width rather than exactly one module.
    EXPECT_EQ(bar.w % 3, 0);
  }
  EXPECT_TRUE(drawing->texts.empty());
}

// Below the bars, the text starts past their height, spans the full symbol width, and the
// drawing's height grows to include it. When the text goes above, it takes y 0 and the bars move
// down so they still end at the drawing's bottom.
TEST(DrawBarcode, InterpretationLineBelowOrAbove) {
  BarcodeSpec spec = spec_of(Symbology::Code128, "Hello");
  spec.height = 40;
  spec.interpretation_line = true;
  auto below = draw_barcode(spec);
  ASSERT_TRUE(below);
  ASSERT_EQ(below->texts.size(), 1u);
  const TextItem& text = below->texts.front();
  EXPECT_EQ(text.text, "Hello");
  EXPECT_GT(text.y, 40);
  EXPECT_EQ(text.width, below->width);
  EXPECT_EQ(below->height, text.y + text.height);

  spec.interpretation_above = true;
  auto above = draw_barcode(spec);
  ASSERT_TRUE(above);
  EXPECT_EQ(above->texts.front().y, 0);
  EXPECT_EQ(above->bars.front().y, above->height - 40);
}

// Collects both bar widths and the gaps between consecutive bars. The space after the last bar is
// not seen, and neither is any quiet zone.
std::set<int> element_widths(const BarcodeDrawing& drawing) {
  std::set<int> widths;
  for (std::size_t i = 0; i < drawing.bars.size(); ++i) {
    widths.insert(drawing.bars[i].w);
    if (i + 1 < drawing.bars.size())
      widths.insert(drawing.bars[i + 1].x - drawing.bars[i].x - drawing.bars[i].w);
  }
  return widths;
}

// With a narrow element of 2 dots, a ratio of 2.5 makes the wide ones 5. A ratio of 9 is held to
// 3, giving 6.
TEST(DrawBarcode, TwoWidthSymbologiesUseTheRatio) {
  for (Symbology symbology : {Symbology::Code39, Symbology::Interleaved2of5}) {
    BarcodeSpec spec = spec_of(symbology, "123456");
    spec.module_width = 2;
    spec.wide_to_narrow = 2.5;
    auto drawing = draw_barcode(spec);
    ASSERT_TRUE(drawing);
    EXPECT_EQ(element_widths(*drawing), (std::set<int>{2, 5}));
    spec.wide_to_narrow = 9; // clamped to 3.0
    drawing = draw_barcode(spec);
    ASSERT_TRUE(drawing);
    EXPECT_EQ(element_widths(*drawing), (std::set<int>{2, 6}));
  }
}

// "123" is filled to 000000000123. Its check digit is 3·3 + 2 + 1·3 = 14, and 10 minus 4 gives 6.
// The line is split into three pieces, with the first digit left of the bars.
TEST(DrawBarcode, EanAndUpcFillDigitsAndComputeTheCheckDigit) {
  BarcodeSpec spec = spec_of(Symbology::Ean13, "123");
  spec.interpretation_line = true;
  spec.height = 60;
  auto ean = draw_barcode(spec);
  ASSERT_TRUE(ean);
  // 95 modules at 2 dots each, with module_width left as spec_of set it.
  EXPECT_EQ(ean->width, 95 * 2);
  ASSERT_EQ(ean->texts.size(), 3u);
  EXPECT_EQ(ean->texts[0].text + ean->texts[1].text + ean->texts[2].text, "0000000001236");
  EXPECT_LT(ean->texts[0].x, 0);
  EXPECT_GT(ean->bars.front().h, 60); // the start guard reaches between the digits
  // bars[0] and bars[1] are the start guard; bars[2] is the first data bar, at the plain height.
  EXPECT_EQ(ean->bars[2].h, 60);

  spec.symbology = Symbology::UpcA;
  spec.data = "036000291452999"; // cut to 11 digits
  auto upc = draw_barcode(spec);
  ASSERT_TRUE(upc);
  ASSERT_EQ(upc->texts.size(), 4u);
  // The first 11 digits, 03600029145, weighted 3 and 1 from the left, sum to 58, so the check
  // digit is 2. The four pieces are the number system digit, two groups of five and the check
  // digit.
  EXPECT_EQ(upc->texts[0].text + upc->texts[1].text + upc->texts[2].text + upc->texts[3].text,
            "036000291452");
}

// The first character of the data, L or H, sets the error correction level. The same 60-character
// text at H needs more modules. Each module is magnification dots square, so every dark run is 4
// dots tall.
TEST(DrawBarcode, QrLevelFromTheFieldDataAndModuleFromMagnification) {
  const std::string text(60, 'x');
  BarcodeSpec spec = spec_of(Symbology::Qr, "LA," + text);
  spec.magnification = 4;
  auto low = draw_barcode(spec);
  spec.data = "HA," + text;
  auto high = draw_barcode(spec);
  ASSERT_TRUE(low && high);
  EXPECT_EQ(low->width, low->height);
  EXPECT_EQ(low->width % 4, 0);
  EXPECT_GT(high->width, low->width);
  for (const Rect& bar : high->bars)
    EXPECT_EQ(bar.h, 4);
}

// 24 × 24 holds "12345", so the width is 24 modules of 5 dots. Forty letters do not fit 10 × 10,
// and a larger symbol is chosen rather than an error.
TEST(DrawBarcode, DataMatrixTakesTheAskedSizeWhenTheDataFits) {
  BarcodeSpec spec = spec_of(Symbology::DataMatrix, "12345");
  spec.magnification = 5;
  spec.rows = spec.columns = 24;
  auto sized = draw_barcode(spec);
  ASSERT_TRUE(sized);
  EXPECT_EQ(sized->width, 24 * 5);
  spec.rows = spec.columns = 10;
  spec.data = std::string(40, 'A'); // does not fit 10 × 10: the symbol grows
  auto grown = draw_barcode(spec);
  ASSERT_TRUE(grown);
  EXPECT_GT(grown->width, 10 * 5);
}

// The size in dots scales with the resolution so the millimetres stay fixed: 28.14 mm is about 225
// dots at 203 dpi and about 665 at 600 dpi.
TEST(DrawBarcode, MaxiCodeHasItsPhysicalSizeAtEachResolution) {
  BarcodeSpec spec = spec_of(Symbology::MaxiCode, "Mode four text");
  spec.extra = 4;
  for (int dpi : {203, 300, 600}) {
    spec.dpi = dpi;
    auto drawing = draw_barcode(spec);
    ASSERT_TRUE(drawing);
    const double width_mm = drawing->width * 25.4 / dpi;
    EXPECT_NEAR(width_mm, 28.14, 0.2) << dpi;
    EXPECT_GT(drawing->shapes.size(), 3u + 50u); // the rings and many hexagons
    EXPECT_EQ(drawing->shapes[drawing->shapes.size() - 1].contours.size(), 2u); // a ring
  }
}

// Each failure wraps the encoder's own error in a context that names the symbology, so the chain
// holds exactly two entries.
TEST(DrawBarcode, ErrorsNameTheSymbology) {
  struct Case {
    Symbology symbology;
    std::string data;
    const char* outermost;
  };
  for (const Case& c : {Case{Symbology::Ean13, "abc", "encode EAN-13"},
                        Case{Symbology::Code39, "ab~", "encode Code 39"},
                        Case{Symbology::Qr, "QA," + std::string(8000, '1'), "encode QR Code"},
                        Case{Symbology::MaxiCode, "0028401", "encode MaxiCode"},
                        Case{Symbology::Code128, ">;", "encode Code 128"}}) {
    auto drawing = draw_barcode(spec_of(c.symbology, c.data));
    ASSERT_FALSE(drawing) << c.outermost;
    EXPECT_EQ(drawing.error().outermost(), c.outermost);
    EXPECT_EQ(drawing.error().chain().size(), 2u);
  }
}

TEST(DrawBarcode, UpcESuppressesTheZerosOfTheUpcANumber) {
  // Ten digits of a UPC-A number in number system 0; the interpretation line
  // reads the number system, the six digits and the check digit of the
  // whole UPC-A number (weights 3 and 1 from its first digit).
  struct Case {
    std::string data;
    std::string text; // empty: no zero-suppressed form, an error
  };
  const Case cases[] = {
      {"1200000789", "01278907"}, // maker ends 000-200: product 000-999
      {"1230000045", "01234531"}, // maker ends 300-900: product 00-99
      {"1234000005", "01234543"}, // maker ends 0: product 0-9
      {"1234500007", "01234572"}, // maker ends 1-9: product 5-9
      {"1234500006", "01234565"},
      {"12300-00045", "01234531"},  // digits only
      {"45", "00004501"},           // filled with zeros on the left
      {"123000004567", "01234531"}, // cut to ten
      {"1234567890", ""},
      {"1234500004", ""}, // product below 5 needs a maker ending in 0
      {"1230000100", ""}, // maker ends 300: product above 99
      {"no digits", ""},
  };
  // An expected text that is empty marks data that has no zero-suppressed form and must fail.
  for (const Case& c : cases) {
    BarcodeSpec spec = spec_of(Symbology::UpcE, c.data);
    spec.interpretation_line = true;
    spec.check_digit = true;
    spec.height = 50;
    auto drawing = draw_barcode(spec);
    if (c.text.empty()) {
      EXPECT_FALSE(drawing) << c.data;
      continue;
    }
    // For "1230000045", the maker ends in 300, so the product 00045 keeps only 45, giving 123453.
    // The UPC-A number 01230000045, weighted 3 and 1 from its first digit, sums to 29, so the
    // check digit is 1.
    ASSERT_TRUE(drawing) << c.data << ": " << drawing.error().one_line();
    // 51 modules at 2 dots each.
    EXPECT_EQ(drawing->width, 51 * 2) << c.data;
    ASSERT_EQ(drawing->texts.size(), 3u) << c.data;
    EXPECT_EQ(drawing->texts[0].text + drawing->texts[1].text + drawing->texts[2].text, c.text)
        << c.data;
    EXPECT_LT(drawing->texts[0].x, 0) << "the number system left of the bars";
    EXPECT_GE(drawing->texts[2].x, drawing->width) << "the check digit right of them";
    EXPECT_GT(drawing->bars.front().h, 50) << "the guards reach between the digits";
    EXPECT_GT(drawing->bars.back().h, 50);
    // bars[2] follows the two-bar start guard and stops at the plain height, while both guards
    // extend past it.
    EXPECT_EQ(drawing->bars[2].h, 50);
  }
  // Without the check digit on the line the symbol stays the same.
  BarcodeSpec spec = spec_of(Symbology::UpcE, "1230000045");
  spec.interpretation_line = true;
  auto without = draw_barcode(spec);
  spec.check_digit = true;
  auto with = draw_barcode(spec);
  ASSERT_TRUE(with && without);
  ASSERT_EQ(without->texts.size(), 2u);
  EXPECT_EQ(without->texts[0].text + without->texts[1].text, "0123453");
  EXPECT_EQ(with->bars.size(), without->bars.size());
}

// Lower case is read as capitals, so both spellings must give the same text and the same bars.
TEST(DrawBarcode, LogmarsAlwaysCarriesItsMod43Character) {
  // Code 39's values: digits 0-9, A-Z 10-35, "-" 36, space 38. "ABC-12"
  // sums to 72, 29 modulo 43: T. Lower case letters are read as capitals.
  for (const char* data : {"ABC-12", "abc-12"}) {
    BarcodeSpec spec = spec_of(Symbology::Logmars, data);
    spec.interpretation_line = true;
    spec.wide_to_narrow = 2.5;
    auto logmars = draw_barcode(spec);
    ASSERT_TRUE(logmars) << data;
    ASSERT_EQ(logmars->texts.size(), 1u);
    EXPECT_EQ(logmars->texts.front().text, "ABC-12T") << data;
    // The element widths come out as 2 and 5, as in the Code 39 test, with the ratio set to 2.5.
    EXPECT_EQ(element_widths(*logmars), (std::set<int>{2, 5})) << data;
    // The same bars as Code 39 asked for its check character.
    BarcodeSpec code39 = spec;
    code39.symbology = Symbology::Code39;
    code39.data = "ABC-12";
    code39.check_digit = true;
    auto same = draw_barcode(code39);
    ASSERT_TRUE(same);
    EXPECT_EQ(logmars->width, same->width) << data;
    EXPECT_EQ(logmars->bars.size(), same->bars.size()) << data;
  }
  // '~' is not a Code 39 character, so LOGMARS refuses it as Code 39 does.
  EXPECT_FALSE(draw_barcode(spec_of(Symbology::Logmars, "A~B")));
}

// "A" encodes as start, A and check: 3 × 11 + 13 = 46 modules. Width 0 is raised to 1 dot per
// module, and 99 is held at 10, ten times as wide.
TEST(DrawBarcode, ClampsTheModuleWidth) {
  BarcodeSpec spec = spec_of(Symbology::Code128, "A");
  spec.module_width = 0;
  auto thin = draw_barcode(spec);
  spec.module_width = 99;
  auto wide = draw_barcode(spec);
  ASSERT_TRUE(thin && wide);
  EXPECT_EQ(thin->width, 3 * 11 + 13);
  EXPECT_EQ(wide->width, 10 * thin->width);
}

} // namespace
