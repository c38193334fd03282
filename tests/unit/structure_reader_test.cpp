/*
 * Pins down which words count as CIF numbers: a sign, a bare leading or trailing point, an
 * exponent and a bracketed uncertainty are allowed, but the whole word must match.
 */
#include "structure/structure_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(StructureReader, CifNumbersAsTheFormatWritesThem) {
  const struct {
    const char* text;
    // An uncertainty needs digits and both brackets, so "24.5(2)" passes while "24.5()" and
    // "24.5(2" fail.
    bool number;
  } cases[] = {
      {"24.5", true},   {"-24.5", true}, {"+3", true},     {"7.", true},     {".5", true},
      {"1e3", true},    {"1.5E-07", true}, {"24.5(2)", true}, {"12(3)", true},
      {"", false},      {"?", false},    {".", false},     {"-", false},     {"e5", false},
      {"1e", false},    {"24.5 ", false}, {" 24.5", false}, {"24,5", false},  {"24.5()", false},
      {"24.5(2", false}, {"nan", false}, {"inf", false},   {"1.2.3", false}, {"0x10", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(structure::reader_detail::is_cif_number(c.text), c.number);
  }
}

}  // namespace
