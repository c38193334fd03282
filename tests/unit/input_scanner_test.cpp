#include "io/input_scanner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "test_support.h"

namespace {

// A descriptor that cannot be read (a directory) fails with the name of its source, standard
// input unless another is given.
TEST(InputScanner, ReadErrorNamesTheSource) {
  ScopedTempDir dir;
  const int descriptor = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(descriptor, 0);
  EXPECT_EQ("Could not read standard input.", thrown_message([&] {
              InputScanner input(descriptor);
              input.skip_whitespace();
            }));
  EXPECT_EQ("Could not read the teaching data.", thrown_message([&] {
              InputScanner input(descriptor, "the teaching data");
              input.skip_whitespace();
            }));
  ::close(descriptor);
}

}  // namespace
