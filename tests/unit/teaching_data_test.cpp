/*
 * Checks how 49-bit codes become the text of a FANN training file. The expected lines come from
 * expected_line, a simple separate encoder, so the tested writer is not compared with itself.
 * Later tests check the order and count of examples, let the FANN library load a large file, and
 * provoke a failed open.
 */
#include "patterns/teaching_data.h"

#include <floatfann.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// Bit 24 is the middle one of bits 0 to 48.
constexpr std::uint64_t kCentre = std::uint64_t{1} << 24;
constexpr std::uint64_t kGrid = (std::uint64_t{1} << 49) - 1;

// The input line the layout prescribes, built the plain way.
std::string expected_line(std::uint64_t code) {
  // Bit 0 comes first, and a clear bit is written as -1. Bits from 49 upwards are ignored.
  std::string line;
  for (unsigned bit = 0; bit < 49; ++bit) {
    if (bit > 0) line += ' ';
    line += ((code >> bit) & 1) != 0 ? "1" : "-1";
  }
  return line + "\n";
}

}  // namespace

TEST(TeachingData, InputLines) {
  const struct {
    std::uint64_t code;
    // Length without the newline: 49 digits and 48 spaces make 97, plus one minus sign for each
    // clear bit. Code 0 gives 97 + 49 = 146, and kCentre + 1 has 47 clear bits, giving 144.
    std::size_t length;
  } cases[] = {
      {0, 146},
      {kGrid, 97},
      {kCentre + 1, 144},
      {(std::uint64_t{1} << 60) + kCentre + 1, 144},
      {0x5555555555555ULL, 97 + 24},
      {0x1234567890ABCULL, 124},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    std::string line;
    append_input_line(c.code, line);
    // Bits above the grid, such as bit 60 in one case, must leave no trace in the line.
    EXPECT_EQ(expected_line(c.code & kGrid), line);
    EXPECT_EQ(c.length + 1, line.size());
  }
}

TEST(TeachingData, FileLayoutCountsExamplesAndFollowsTheRange) {
  const ScopedTempDir directory;
  const std::vector<std::uint64_t> positives = {kCentre + 1, kCentre + 2, kCentre + 4};
  const std::vector<std::uint64_t> negatives = {kCentre + 128, (std::uint64_t{1} << 55) + kCentre,
                                                kCentre + 8};
  const std::vector<std::size_t> pair_indices = {2, 0, 1};
  const std::string name = (directory.path() / "t").string();

  // The last two arguments are a start and a count within pair_indices: positions 1 and 2 hold
  // pairs 0 and 1, which give four examples. Each positive (1) comes before its negative (-1).
  write_teaching_data_file(name, positives, negatives, pair_indices, 1, 2);

  EXPECT_EQ("4 49 1\n" + expected_line(kCentre + 1) + "1\n" + expected_line(kCentre + 128) +
                "-1\n" + expected_line(kCentre + 2) + "1\n" + expected_line(kCentre) + "-1\n",
            read_file(name));

  write_teaching_data_file(name, positives, negatives, pair_indices, 0, 1);
  EXPECT_EQ("2 49 1\n" + expected_line(kCentre + 4) + "1\n" + expected_line(kCentre + 8) + "-1\n",
            read_file(name));

  // A positive without a negative is a lone example, and the header counts examples.
  const std::vector<std::uint64_t> some_negatives = {kNoNegative, kCentre + 16, kNoNegative};
  write_teaching_data_file(name, positives, some_negatives, pair_indices, 0, 3);
  EXPECT_EQ("4 49 1\n" + expected_line(kCentre + 4) + "1\n" + expected_line(kCentre + 1) + "1\n" +
                expected_line(kCentre + 2) + "1\n" + expected_line(kCentre + 16) + "-1\n",
            read_file(name));
}

TEST(TeachingData, FannReadsTheFile) {
  const ScopedTempDir directory;
  std::vector<std::uint64_t> positives;
  std::vector<std::uint64_t> negatives;
  std::vector<std::size_t> pair_indices;
  for (std::uint64_t i = 0; i < 3000; ++i) {
    // The product wraps modulo 2^64, which is well defined for unsigned integers, and spreads the
    // set bits over the grid.
    positives.push_back((i * 0x9E3779B97F4A7C15ULL) & kGrid);
    negatives.push_back((i * 0xC2B2AE3D27D4EB4FULL) | kCentre);
    // Reversed order, so a writer that ignored pair_indices would put the wrong pair first:
    // example 0 must come from pair 2999.
    pair_indices.push_back(2999 - i);
  }
  const std::string name = (directory.path() / "t").string();
  write_teaching_data_file(name, positives, negatives, pair_indices, 0, 3000);

  struct fann_train_data* data = fann_read_train_from_file(name.c_str());
  ASSERT_NE(nullptr, data);
  EXPECT_EQ(6000u, fann_length_train_data(data));
  EXPECT_EQ(49u, fann_num_input_train_data(data));
  EXPECT_EQ(1u, fann_num_output_train_data(data));
  for (unsigned example = 0; example < 6000; ++example) {
    // Two examples per pair: even numbers are positives, odd ones negatives.
    const std::size_t pair = pair_indices[example / 2];
    const bool positive = example % 2 == 0;
    const InputVector expected = input_vector(positive ? positives[pair] : negatives[pair]);
    for (unsigned i = 0; i < 49; ++i) ASSERT_EQ(expected[i], data->input[example][i]);
    ASSERT_EQ(positive ? 1.0f : -1.0f, data->output[example][0]);
  }
  fann_destroy_train(data);
}

TEST(TeachingData, UnopenableFileIsAnError) {
  const ScopedTempDir directory;
  // The folder "missing" is never created, so opening a file in it fails.
  const std::string name = (directory.path() / "missing" / "t").string();
  EXPECT_EQ("Could not open file '" + name + "' for writing.", thrown_message([&] {
              write_teaching_data_file(name, {kCentre + 1}, {kCentre + 2}, {0}, 0, 1);
            }));
}
