/*
 * Checks reading a file into lines, splitting a line into words and parsing words as numbers. The
 * file test writes its own input, then removes it to provoke the open error on the same path.
 */
#include "io/text_lines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "test_support.h"

TEST(TextLines, ReadsEveryLineWithoutItsNewline) {
  const std::string path = testing::TempDir() + "text_lines_test.txt";
  std::ofstream(path) << "first line\n\n  third\r\nlast without newline";
  // Only the newline is dropped: a carriage return stays, an empty line is kept, and a last line
  // without a newline still counts.
  EXPECT_EQ((std::vector<std::string>{"first line", "", "  third\r", "last without newline"}),
            read_file_lines(path));
  std::remove(path.c_str());
  EXPECT_EQ("Could not open file '" + path + "' for reading.",
            thrown_message([&] { read_file_lines(path); }));
}

TEST(TextLines, SplitsWordsAtAnyWhitespace) {
  EXPECT_EQ((std::vector<std::string_view>{"20", "best_MCC", "0.5"}),
            split_words(" 20\tbest_MCC  0.5\r"));
  EXPECT_TRUE(split_words(" \t ").empty());
}

TEST(TextLines, NumbersMustFillTheWholeWord) {
  const struct {
    const char* word;
    bool finite;
    // 4294967295 is the largest 32-bit value, so 4294967296 is refused as a count but still reads
    // as a double.
    bool unsigned32;
  } cases[] = {
      {"0.25", true, false},   {"-1", true, false},        {"1.5e-07", true, false},
      {"40", true, true},      {"4294967295", true, true}, {"4294967296", true, false},
      {"nan", false, false},   {"-nan", false, false},     {"inf", false, false},
      {"+1", false, false},    {"1x", false, false},       {"", false, false},
      {"1e400", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    // A failed parse must leave the caller's value alone, so both outputs start from a
    // recognisable number.
    double value = -7;
    EXPECT_EQ(c.finite, parse_finite(c.word, value));
    if (!c.finite) {
      EXPECT_EQ(-7, value);
    }
    std::uint32_t count = 7;
    EXPECT_EQ(c.unsigned32, parse_integer(c.word, count));
    if (!c.unsigned32) {
      EXPECT_EQ(7u, count);
    }
  }
}
