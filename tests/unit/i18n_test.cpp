// SPDX-License-Identifier: GPL-3.0-or-later
// Translated texts with placeholders.
#include "base/i18n.hpp"

#include <gtest/gtest.h>

namespace {

using vexl::i18n::detail::format_either;

TEST(TranslatedPlaceholders, ATranslationFillsItsOwnOrderAndABrokenOneFallsBackToEnglish) {
  const char* english = "{0} and {1} left out";
  EXPECT_EQ(format_either("{1} y {0} omitidos", english, "3 jobs", "1 line"),
            "1 line y 3 jobs omitidos");
  // Placeholders a translator got wrong: more than the text has, a stray
  // brace, a type the value does not take.
  for (const char* broken : {"{0} {1} {2}", "{0} und {1 weggelassen", "{0:d} {1}"})
    EXPECT_EQ(format_either(broken, english, "3 jobs", "1 line"), "3 jobs and 1 line left out")
        << broken;
  // Without a catalogue, the English texts themselves.
  EXPECT_EQ(vexl::i18n::ntr("{} older job", "{} older jobs", 1, 1), "1 older job");
  EXPECT_EQ(vexl::i18n::ntr("{} older job", "{} older jobs", 2, 2), "2 older jobs");
  EXPECT_EQ(vexl::i18n::tr("Found {} printers", 7), "Found 7 printers");
}

} // namespace
