#include "io/buffered_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>

namespace {

// Random pieces of every kind, texts from empty to larger than the buffer, written through the
// writer and directly to a standard stream: the bytes and their order must be the same.
TEST(BufferedWriter, WritesWhatTheStreamWritesAcrossFlushes) {
  std::mt19937_64 generator(11);
  std::ostringstream written;
  std::ostringstream expected;
  BufferedWriter writer(written);
  const std::size_t text_sizes[] = {0, 1, 7, 65535, 65536, 65537, 200000};
  for (int i = 0; i < 20000; ++i) {
    switch (generator() % 5) {
      case 0: {
        const std::uint64_t value = generator() >> (generator() % 64);
        writer.integer(value);
        expected << value;
        break;
      }
      case 1: {
        const std::int64_t value = static_cast<std::int64_t>(generator()) >> (generator() % 64);
        writer.integer(value);
        expected << value;
        break;
      }
      case 2: {
        const double value = std::ldexp(static_cast<double>(generator() % 2000001) - 1000000.0,
                                        static_cast<int>(generator() % 80) - 60);
        writer.real(value);
        expected << value;
        break;
      }
      case 3: {
        const char c = static_cast<char>('a' + generator() % 26);
        writer.character(c);
        expected << c;
        break;
      }
      default: {
        // Mostly short words, now and then one of the boundary sizes.
        const std::size_t size = generator() % 50 == 0 ? text_sizes[generator() % 7]
                                                       : static_cast<std::size_t>(generator() % 12);
        const std::string text(size, static_cast<char>('A' + i % 26));
        writer.text(text);
        expected << text;
        break;
      }
    }
  }
  writer.real(std::numeric_limits<double>::infinity()).character(' ').real(-0.0);
  expected << std::numeric_limits<double>::infinity() << ' ' << -0.0;
  writer.flush();
  ASSERT_EQ(expected.str().size(), written.str().size());
  EXPECT_TRUE(expected.str() == written.str());
}

}  // namespace
