/*
 * Checks the text form of pattern codes: the code reader, the record reader, the writer and the
 * count of set cells. Readers take a file descriptor, so each text goes through a TextDescriptor,
 * and errors are compared as whole messages with word and line. Several texts are built longer
 * than one read block of 65536 bytes, because a word cut by a block's end takes another path than
 * a plain one.
 */
#include "patterns/pattern_codes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// The descriptor belongs to input, which must therefore live until the reader returns.
std::vector<std::uint64_t> read_codes(const std::string& text) {
  TextDescriptor input(text);
  return read_pattern_codes(input.descriptor());
}

}  // namespace

TEST(PatternCodes, ReaderCases) {
  // Zeros are dropped wherever they stand, and the last word needs no newline.
  // 18446744073709551615 is the largest 64-bit value; leading zeros before it do not count as
  // overflow, so length alone cannot decide.
  const struct {
    const char* text;
    std::vector<std::uint64_t> expected;
  } cases[] = {
      {"", {}},
      {"16777217\n0\n16777218", {16777217, 16777218}},
      {"1 2\n\n\n3\n", {1, 2, 3}},
      {"\t 5\r\n6\v\f7\n", {5, 6, 7}},
      {"18446744073709551615\n7\n", {18446744073709551615ULL, 7}},
      {"000018446744073709551615\n7\n", {18446744073709551615ULL, 7}},
      {"0\n0\n", {}},
      {"007\n", {7}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.expected, read_codes(c.text));
  }
}

// Every word must be a whole code; the error names the word and its line.
TEST(PatternCodes, ReaderRefusesWordsThatAreNoCodes) {
  // 18446744073709551616 is one too large for 64 bits. Its line is 4 because empty lines count and
  // '\r\n' ends a line once. Signs are refused even where the number would fit.
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"16777217\nabc\n16777218\n", "Invalid pattern code 'abc' on line 2."},
      {"16777217x 16777218\n", "Invalid pattern code '16777217x' on line 1."},
      {"1\n\n\r\n18446744073709551616\n7\n",
       "Invalid pattern code '18446744073709551616' on line 4."},
      {"1\n100000000000000000000\n", "Invalid pattern code '100000000000000000000' on line 2."},
      {"1 2 -5\n", "Invalid pattern code '-5' on line 1."},
      {"+6\n", "Invalid pattern code '+6' on line 1."},
      {"1\n+\n7\n", "Invalid pattern code '+' on line 2."},
      {"1.5\n", "Invalid pattern code '1.5' on line 1."},
      {"1\n2\n0x10", "Invalid pattern code '0x10' on line 3."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.message, thrown_message([&] { read_codes(c.text); }));
  }
}

// A bad word that runs across the end of a read block is named whole, with its line.
TEST(PatternCodes, ReaderNamesAWordAcrossBlocks) {
  std::string text;
  while (text.size() < (1 << 16) - 3) text += "16777217\n";
  // Cutting at 65533 may shorten the last code, but digits remain, so it is still valid. The
  // newline then takes offset 65533 and '12' the last two bytes of the block, leaving '3456789x'
  // for the next.
  text.resize((1 << 16) - 3);
  text += "\n123456789x\n";
  // The bad word's line ends with the last newline, so the number of newlines is also its line
  // number.
  const std::size_t line = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  EXPECT_EQ("Invalid pattern code '123456789x' on line " + std::to_string(line) + ".",
            thrown_message([&] { read_codes(text); }));
}

TEST(PatternCodes, RecordReader) {
  const auto records = [](const std::string& text) {
    TextDescriptor input(text);
    std::string result;
    for_each_pattern_record(
        [&result](const std::string& first, const std::string& second, std::uint64_t code) {
          result += first + "|" + second + "|" + std::to_string(code) + "\n";
        },
        input.descriptor());
    return result;
  };
  // Unlike the plain code reader, the record reader hands on a record whose code is 0.
  EXPECT_EQ("c<A>r<1>|c<A>r<2>|0\nc<B>r<-3>i<A>R<GLY>|a<7>A<CA>|5\n",
            records("c<A>r<1> c<A>r<2> 0\n\n c<B>r<-3>i<A>R<GLY>\ta<7>A<CA>   5"));

  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"c<A>r<1> c<A>r<2> 5\nc<A>r<1> c<A>r<2>\n", "Incomplete record on line 2."},
      {"c<A>r<1> c<A>r<2> 5\n\nc<A>r<1>", "Incomplete record on line 3."},
      {"c<A>r<1> c<A>r<2> 5\n16777216\n", "Invalid descriptor '16777216' on line 2."},
      {"c<A>r<1> x 5\n", "Invalid descriptor 'x' on line 1."},
      {"c<A>r<01> c<A>r<2> 5\n", "Invalid descriptor 'c<A>r<01>' on line 1."},
      {"c<A>r<1> c<A>r<2> 5x\n", "Invalid pattern code '5x' on line 1."},
      {"c<A>r<1> c<A>r<2>\nc<A>r<3> c<A>r<4> 5\n", "Invalid pattern code 'c<A>r<3>' on line 2."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.message, thrown_message([&] { records(c.text); }));
  }
}

TEST(PatternCodes, ReaderCrossesBlockBoundaries) {
  std::string text;
  std::vector<std::uint64_t> expected;
  // The codes grow from 7 to 11 digits and every third has two spaces after it, so block ends fall
  // at varying places in words and separators.
  for (std::uint64_t i = 1; i <= 50000; ++i) {
    const std::uint64_t code = i * 1000003ULL;
    text += std::to_string(code) + (i % 3 == 0 ? "  " : "\n");
    expected.push_back(code);
  }
  EXPECT_EQ(expected, read_codes(text));
}

// Words that the reader's fast loop leaves to the word reader (20 digits or more, and the words
// that the ends of blocks cut) among plain ones; the line of a bad word after them.
TEST(PatternCodes, ReaderReadsLongAndCutWordsAmongPlainOnes) {
  const std::string words[] = {"18446744073709551615", "7", "000000000000000000000042", "16777217",
                               "0", "99999999999999999"};
  const std::uint64_t values[] = {18446744073709551615ULL, 7, 42, 16777217, 0, 99999999999999999ULL};
  std::string text;
  std::vector<std::uint64_t> expected;
  // Six words against a line ending that changes every seventh time make the pairings repeat only
  // after 42 words, over about three blocks.
  for (std::size_t i = 0; text.size() < 3 * (1 << 16); ++i) {
    text += words[i % 6] + (i % 7 == 0 ? "\r\n" : "\n");
    if (values[i % 6] != 0) expected.push_back(values[i % 6]);
  }
  EXPECT_EQ(expected, read_codes(text));
  // Without its last newline the final word ends at the end of the input and must still be read.
  EXPECT_EQ(expected, read_codes(text.substr(0, text.size() - 1)));

  // The appended word starts a fresh line after all the counted ones, hence lines + 1.
  const std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  EXPECT_EQ("Invalid pattern code '18446744073709551616' on line " + std::to_string(lines + 1) +
                ".",
            thrown_message([&] { read_codes(text + "18446744073709551616\n5\n"); }));
}

TEST(PatternCodes, WriterWritesOneCodePerLine) {
  std::ostringstream output;
  write_pattern_codes({16777217, 18446744073709551615ULL, 1}, output);
  EXPECT_EQ("16777217\n18446744073709551615\n1\n", output.str());

  // A long list shows that no code is lost or doubled when the output is much larger than a line
  // or two.
  std::ostringstream large;
  std::string expected;
  std::vector<std::uint64_t> codes;
  for (std::uint64_t i = 0; i < 20000; ++i) {
    codes.push_back(i * 7919 + 1);
    expected += std::to_string(i * 7919 + 1) + "\n";
  }
  write_pattern_codes(codes, large);
  EXPECT_EQ(expected, large.str());
}

// Only the low 49 bits, one for each cell of the grid, are counted: bit 60 adds nothing to bit 24
// in the fourth case, and all 64 bits set give 49.
TEST(PatternCodes, Bitcount) {
  const struct {
    std::uint64_t code;
    std::uint32_t bits;
  } cases[] = {
      {0, 0},
      {(std::uint64_t{1} << 48) + (1u << 24) + 1, 3},
      {0x1FFFFFFFFFFFFULL, 49},
      {(std::uint64_t{1} << 60) + 0x1000000, 1},
      {~std::uint64_t{0}, 49},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(c.bits, bitcount(c.code));
  }
}
