/*
 * Checks how many examples, and which numbers, come back from text that is well formed or damaged.
 * The tests write their text to a file in a temporary directory and look at the vector the reader
 * returns. A header of three counts (examples, inputs, outputs) comes before the numbers. Damage
 * raises no error: the complete examples before the bad spot are kept, and a refused header gives
 * none.
 */
#include "network/classification_test_data.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

class ClassificationTestDataFile : public ::testing::Test {
 protected:
  std::vector<ClassificationTestDatum> read(const std::string& text) {
    const std::string path = (directory_.path() / "data").string();
    // The stream is a temporary, so the text is flushed and the file closed when this statement
    // ends, before the reader opens it.
    std::ofstream(path, std::ios::binary) << text;
    return read_classification_test_data_from_file(path);
  }

  ScopedTempDir directory_;
};

TEST_F(ClassificationTestDataFile, ExampleCounts) {
  const struct {
    const char* name;
    const char* text;
    std::size_t examples;
  } cases[] = {
      {"complete", "2 3 1\n1 -1 1\n1\n-1 -1 -1\n-1\n", 2},
      {"no final line break", "2 3 1\n1 -1 1\n1\n-1 -1 -1\n-1", 2},
      {"line breaks carry no meaning", "2 3 1 1 -1 1 1 -1 -1 -1 -1", 2},
      {"fewer than stated", "4 3 1\n1 1 1\n1\n1 1 1\n1\n1 1 1\n1\n1 1\n", 3},
      {"more than stated", "1 3 1\n1 1 1\n1\n1 1 1\n1\n", 1},
      {"unreadable value", "3 3 1\n1 1 1\n1\n1 x 1\n1\n1 1 1\n1\n", 1},
      {"trailing text after the last output", "2 3 1\n1 1 1\n1abc\n1 1 1\n1\n", 1},
      {"two outputs", "2 3 2\n1 1 1\n1 1\n1 1 1\n1 1\n", 0},
      {"no examples", "0 3 1\n", 0},
      {"no inputs", "2 0 1\n1\n1\n", 0},
      {"negative count", "-1 3 1\n1 1 1\n1\n", 0},
      {"count above 32 bits", "4294967297 3 1\n1 1 1\n1\n", 0},
      {"largest count", "4294967295 3 1\n1 1 1\n1\n", 1},
      {"counts with a plus and leading zeros", "+0002 +03 0001\n1 1 1\n1\n1 1 1\n1\n", 2},
      {"count of twenty digits", "99999999999999999999 3 1\n1 1 1\n1\n", 0},
      {"count with two signs", "+-2 3 1\n1 1 1\n1\n", 0},
      {"short header", "2 3", 0},
      {"empty", "", 0},
      {"more inputs than the file could hold", "1 4000000000 1\n1 1 1\n1\n", 0},
  };
  // The two large counts mark the 32-bit limit. 4294967297 is 2^32 + 1 and would become 1 if it
  // were cut to 32 bits, giving one example; the expected 0 shows that it is refused. 4294967295
  // still fits and only states more than the file has.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.examples, read(c.text).size());
  }
  EXPECT_TRUE(
      read_classification_test_data_from_file((directory_.path() / "missing").string()).empty());
}

TEST_F(ClassificationTestDataFile, Values) {
  // The fractions are sums of powers of two, so they are exact as floats and can be compared with
  // EXPECT_EQ.
  const std::vector<ClassificationTestDatum> data =
      read("3 4 1\n1 -1 0.5 +1\n1\n-.25 1e0 -2.5E-1 0\n-1\n1 -1 1 -1\n0");
  ASSERT_EQ(3u, data.size());
  EXPECT_EQ((std::vector<float>{1, -1, 0.5f, 1}), data[0].input);
  EXPECT_EQ(1.0f, data[0].expected_output);
  EXPECT_EQ((std::vector<float>{-0.25f, 1, -0.25f, 0}), data[1].input);
  EXPECT_EQ(-1.0f, data[1].expected_output);
  EXPECT_EQ(0.0f, data[2].expected_output);
}

// Numbers end where formatted extraction ends them; what cannot start or finish one stops the
// reading.
TEST_F(ClassificationTestDataFile, NumberEnds) {
  const struct {
    const char* values;
    std::size_t examples;
  } cases[] = {
      {"1-1 1", 1},                       // 1 and -1
      {"1 1e 1", 0},                      // an exponent without digits
      {"1 . 1", 0},                       // a point without digits
      {"1 nan 1", 0},                     // words are no numbers
      {"1 inf 1", 0},   {"1 1e39 1", 0},  // beyond the float range
      {"1 1e-50 1", 1},                   // too small for a float: 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.values);
    // Two inputs and one output make three numbers, so the result is 1 only if all three can be
    // read.
    EXPECT_EQ(c.examples, read(std::string("1 2 1\n") + c.values).size());
  }
}

}  // namespace
