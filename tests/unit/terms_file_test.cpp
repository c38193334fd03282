/*
 * Holds the quick parser for numbers with two decimals to the results of the general parse_finite.
 * A short table covers accepted and refused forms, then the numbers of the shipped terms file are
 * read both ways. That file is also parsed into tables and written out again, which must reproduce
 * its bytes.
 */
#include "terms/terms_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "io/number_text.h"

namespace {

// Comparing bit patterns separates -0.00 from 0.00, which == would treat as equal.
std::uint64_t bits(double value) {
  std::uint64_t b = 0;
  std::memcpy(&b, &value, sizeof b);
  return b;
}

}  // namespace

TEST(TermsFile, TwoDecimalWordsReadAsAnyDecimalReaderReadsThem) {
  const char* const accepted[] = {"0.00", "-0.00", "0.05", "-0.05", "1.10", "-12.34", "007.50",
                                  "0.07", "9999999999999.99", "-1234567890123.45"};
  for (const char* word : accepted) {
    SCOPED_TRACE(word);
    // Different start values make a parser that returns true without storing a result fail the
    // comparison.
    double fast = 1, any = 2;
    ASSERT_TRUE(terms::terms_file_detail::parse_two_decimals(word, fast));
    ASSERT_TRUE(parse_finite(word, any));
    EXPECT_EQ(bits(any), bits(fast));
  }
  // Other forms are left to the general reader, which accepts some ("1.5") and refuses others.
  const char* const refused[] = {"",     "-",     "1.5",   "1.234", ".50",   "1.",  "+1.00",
                                 "1e2",  "1.0a",  "-.05",  "--1.00", "1,00", " 1.00",
                                 "12345678901234.00"};
  for (const char* word : refused) {
    SCOPED_TRACE(word);
    double value = 7;
    EXPECT_FALSE(terms::terms_file_detail::parse_two_decimals(word, value));
    // A refused word must leave the output untouched.
    EXPECT_EQ(value, 7);
  }
}

TEST(TermsFile, ShippedFileReadsAsTheGeneralReaderReadsIt) {
  std::ifstream input(CPANN_SOURCE_TERMS, std::ios::binary);
  ASSERT_TRUE(input.is_open());
  const std::string text((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
  // Every word that is a number, read both ways, bit for bit.
  std::size_t two_decimal_words = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find_first_of(" \n", start);
    const std::string_view word(text.data() + start, end - start);
    double general = 0;
    // Two separators in a row give an empty word, which parse_finite refuses, as it does words of
    // text.
    if (parse_finite(word, general)) {
      double fast = 0;
      if (terms::terms_file_detail::parse_two_decimals(word, fast)) {
        ++two_decimal_words;
        ASSERT_EQ(bits(general), bits(fast)) << word;
      }
    }
    start = end + 1;
  }
  // Guards against an empty check: if the quick parser refused everything, the loop above would
  // pass without comparing anything.
  EXPECT_GT(two_decimal_words, 100000u);
  // Read and written again, the file is the same bytes.
  const terms::TermTables tables = terms::read_terms_file(CPANN_SOURCE_TERMS);
  std::vector<std::string> comment;
  // Skips the first line, then collects the "# " lines below it without their two-character
  // prefix, the form in which terms_file_text takes them.
  std::size_t at = text.find('\n') + 1;
  while (text.compare(at, 2, "# ") == 0) {
    const std::size_t end = text.find('\n', at);
    comment.push_back(text.substr(at + 2, end - at - 2));
    at = end + 1;
  }
  // A plain truth check keeps a mismatch from printing both whole texts.
  EXPECT_TRUE(terms::terms_file_text(tables, comment, "residue_terms.typed-orientation.bin") == text);
}
