#include "structure/coordinate_noise.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

// The expected numbers are those of the generator that wrote the reference files with noise
// (32-bit words, a uniform number, then normal numbers of standard deviation 2.5), for seeds of
// one word, of two words, zero and below zero.
TEST(CoordinateNoise, DrawsTheReferenceSequences) {
  const struct {
    std::int64_t seed;
    std::uint32_t words[2];
    double uniform;
    double normals[3];
  } cases[] = {
      {0, {3626764237u, 1654615998u}, 0.7579544029403025,
       {-1.6992861201960527, 0.9262589186516496, -2.5408722354701774}},
      {1, {577090037u, 2444712010u}, 0.8474337369372327,
       {0.16583952234565477, -1.9113591274290795, -2.7304330377603536}},
      {5, {2675342405u, 1097127993u}, 0.7417869892607294,
       {1.673672285964924, -5.734775236579778, -0.35845959575117226}},
      {1099511627779, {943978446u, 261273136u}, 0.5494687768352203,
       {5.846785174657238, 3.95266379477923, 3.5356095613755514}},
      {-7, {1390851128u, 4071050724u}, 0.15084917392450192,
       {-0.5652404119577618, -0.7876710558279636, -2.3250454758069186}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seed);
    structure::GaussianNoise noise(c.seed);
    EXPECT_EQ(c.words[0], noise.next_word());
    EXPECT_EQ(c.words[1], noise.next_word());
    EXPECT_EQ(c.uniform, noise.uniform());
    for (const double expected : c.normals) EXPECT_EQ(expected, noise.gauss(0.0, 2.5));
  }
}

TEST(CoordinateNoise, TwistsPastTheFirstState) {
  structure::GaussianNoise noise(1);
  for (int i = 0; i < 700; ++i) noise.next_word();
  EXPECT_EQ(1357504633u, noise.next_word());
}
