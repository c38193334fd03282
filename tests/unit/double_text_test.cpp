/*
 * Compares append_double with what a default ostream writes for the same double: six significant
 * digits, with an exponent where the stream would use one. A table fixes the edge cases, and a
 * long run over random float bit patterns covers the rest of the range.
 */
#include "io/double_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>

namespace {

std::string stream_text(double value) {
  std::ostringstream output;
  output << value;
  return output.str();
}

std::string appended_text(double value) {
  // The text starts non-empty, so a function that replaced it instead of appending would lose its
  // first character in substr and fail.
  std::string text = "x";
  append_double(text, value);
  return text.substr(1);
}

TEST(DoubleText, WritesTheStreamDefaultForm) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {1.0, "1"},
      {1.0 / 3, "0.333333"},
      {1250000.0, "1.25e+06"},
      {999999.5, "1e+06"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {-0.0, "-0"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::numeric_limits<double>::quiet_NaN(), "nan"},
      {-std::numeric_limits<double>::quiet_NaN(), "-nan"},
      {static_cast<double>(std::numeric_limits<float>::denorm_min()), "1.4013e-45"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The stream is held to the table too, so a wrong expectation cannot pass for an error of
    // append_double.
    EXPECT_EQ(c.text, stream_text(c.value));
    EXPECT_EQ(c.text, appended_text(c.value));
  }
}

TEST(DoubleText, MatchesTheStreamOnWidenedFloats) {
  // The fixed seed gives the same patterns in each run. Raw bits reach subnormals, infinities and
  // NaNs of both signs, which drawing from a range of values would miss.
  std::mt19937 generator(6);
  for (int i = 0; i < 200000; ++i) {
    const std::uint32_t bits = static_cast<std::uint32_t>(generator());
    float value;
    std::memcpy(&value, &bits, sizeof value);
    ASSERT_EQ(stream_text(value), appended_text(value)) << "bits " << bits;
  }
}

}  // namespace
