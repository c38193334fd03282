// Gaussian noise for atom coordinates, drawn as the earlier structure reader drew it, so that a
// seed gives the same noisy coordinates (and so the same contacts) as the files made with it: a
// 32-bit Mersenne Twister seeded from the seed's 32-bit words (init_by_array), uniform numbers of
// 53 bits from two draws, and normal numbers by the Box-Muller transform, which gives two numbers
// at a time and keeps the second for the next call.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace structure {

class GaussianNoise {
 public:
  // Seeds from the magnitude of the seed, split into 32-bit words from the lowest (one word 0 for
  // the seed 0).
  explicit GaussianNoise(std::int64_t seed) {
    std::uint64_t magnitude = seed < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(seed)
                                       : static_cast<std::uint64_t>(seed);
    std::vector<std::uint32_t> key;
    do {
      key.push_back(static_cast<std::uint32_t>(magnitude & 0xffffffffu));
      magnitude >>= 32;
    } while (magnitude != 0);
    seed_by_array(key);
  }

  // The next 32-bit draw of the generator.
  std::uint32_t next_word() {
    if (index_ >= kSize) twist();
    std::uint32_t y = state_[index_++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9d2c5680u;
    y ^= (y << 15) & 0xefc60000u;
    y ^= y >> 18;
    return y;
  }

  // A uniform number in [0, 1) with 53 random bits.
  double uniform() {
    const std::uint32_t a = next_word() >> 5;
    const std::uint32_t b = next_word() >> 6;
    return (static_cast<double>(a) * 67108864.0 + static_cast<double>(b)) *
           (1.0 / 9007199254740992.0);
  }

  // A normal number of mean mu and standard deviation sigma.
  double gauss(double mu, double sigma) {
    double z = 0.0;
    if (kept_) {
      z = *kept_;
      kept_.reset();
    } else {
      const double x2pi = uniform() * kTwoPi;
      const double g2rad = std::sqrt(-2.0 * std::log(1.0 - uniform()));
      z = std::cos(x2pi) * g2rad;
      kept_ = std::sin(x2pi) * g2rad;
    }
    return mu + z * sigma;
  }

 private:
  static constexpr std::size_t kSize = 624;
  static constexpr std::size_t kShift = 397;
  static constexpr double kTwoPi = 2.0 * 3.141592653589793;

  void seed_by_word(std::uint32_t seed) {
    state_[0] = seed;
    for (std::size_t i = 1; i < kSize; ++i) {
      state_[i] =
          1812433253u * (state_[i - 1] ^ (state_[i - 1] >> 30)) + static_cast<std::uint32_t>(i);
    }
    index_ = kSize;
  }

  void seed_by_array(const std::vector<std::uint32_t>& key) {
    seed_by_word(19650218u);
    std::size_t i = 1;
    std::size_t j = 0;
    for (std::size_t k = std::max(kSize, key.size()); k != 0; --k) {
      state_[i] = (state_[i] ^ ((state_[i - 1] ^ (state_[i - 1] >> 30)) * 1664525u)) + key[j] +
                  static_cast<std::uint32_t>(j);
      ++i;
      ++j;
      if (i >= kSize) {
        state_[0] = state_[kSize - 1];
        i = 1;
      }
      if (j >= key.size()) j = 0;
    }
    for (std::size_t k = kSize - 1; k != 0; --k) {
      state_[i] = (state_[i] ^ ((state_[i - 1] ^ (state_[i - 1] >> 30)) * 1566083941u)) -
                  static_cast<std::uint32_t>(i);
      ++i;
      if (i >= kSize) {
        state_[0] = state_[kSize - 1];
        i = 1;
      }
    }
    state_[0] = 0x80000000u;
  }

  void twist() {
    for (std::size_t k = 0; k < kSize; ++k) {
      const std::uint32_t y = (state_[k] & 0x80000000u) | (state_[(k + 1) % kSize] & 0x7fffffffu);
      state_[k] = state_[(k + kShift) % kSize] ^ (y >> 1) ^ ((y & 1u) != 0 ? 0x9908b0dfu : 0u);
    }
    index_ = 0;
  }

  std::array<std::uint32_t, kSize> state_{};
  std::size_t index_ = kSize;
  std::optional<double> kept_;
};

}  // namespace structure
