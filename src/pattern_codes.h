// Pattern codes: a 7 x 7 grid of cells packed into the low 49 bits of a 64-bit integer, and
// pattern streams, one decimal code per line.
#pragma once

#include <bitset>
#include <cstdint>
#include <ostream>
#include <vector>

#include "buffered_writer.h"
#include "input_scanner.h"

constexpr std::uint64_t kPatternMask = (std::uint64_t{1} << 49) - 1;
constexpr std::uint64_t kCentreCell = std::uint64_t{1} << 24;

// Set cells among the 49, centre included; bits 49..63 are ignored.
inline std::uint32_t bitcount(std::uint64_t code) {
  return static_cast<std::uint32_t>(std::bitset<64>(code & kPatternMask).count());
}

// Calls f(code) for every non-zero code of the pattern stream on standard input, in input order.
// Reading ends silently at the end of input or at the first token that is not a number; a token
// that starts with digits yields its number and reading ends at its rest.
template <typename F>
void for_each_pattern_code(F f, int descriptor = 0) {
  InputScanner input(descriptor);
  std::uint64_t code = 0;
  while (input.read_unsigned(code)) {
    if (code != 0) f(code);
  }
}

// The whole pattern stream on standard input (or another descriptor), in input order, duplicates kept.
inline std::vector<std::uint64_t> read_pattern_codes(int descriptor = 0) {
  std::vector<std::uint64_t> codes;
  for_each_pattern_code([&codes](std::uint64_t code) { codes.push_back(code); }, descriptor);
  return codes;
}

// Writes codes as a pattern stream through a buffer of its own. The caller must call flush()
// after the last code: the destructor does not, so that a failing stream can throw.
class PatternCodeWriter {
 public:
  explicit PatternCodeWriter(std::ostream& output) : writer_(output) {}

  void write(std::uint64_t code) { writer_.integer(code).character('\n'); }
  void flush() { writer_.flush(); }

 private:
  BufferedWriter writer_;
};

// Writes each code in list order as one line of a pattern stream.
inline void write_pattern_codes(const std::vector<std::uint64_t>& codes, std::ostream& output) {
  PatternCodeWriter writer(output);
  for (const std::uint64_t code : codes) writer.write(code);
  writer.flush();
}
