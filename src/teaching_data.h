// How a pattern code is presented to a network: the input vector of its 49 grid cells.
#pragma once

#include <array>
#include <cstdint>

constexpr unsigned kInputCount = 49;

using InputVector = std::array<float, kInputCount>;

// Element i is +1 when bit i of the code is set and -1 when it is clear; bits 49..63 play no part.
inline void fill_input_vector(std::uint64_t code, InputVector& values) {
  for (unsigned i = 0; i < kInputCount; ++i) values[i] = ((code >> i) & 1) != 0 ? 1.0f : -1.0f;
}

inline InputVector input_vector(std::uint64_t code) {
  InputVector values;
  fill_input_vector(code, values);
  return values;
}
