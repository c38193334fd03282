// mode_randomize_data.cpp: writes random pattern codes with a fixed bitcount, the centre cell
// always on, one code per line as they are made.
#include <cstdint>
#include <cstdlib>
#include <iostream>

#include "auxiliaries/ProgramOptionsHandler.h"
#include "modes.h"
#include "patterns/pattern_codes.h"

namespace {

constexpr unsigned kFreeCellCount = 48;

// The code of the pattern whose free cells are the set bits of flags (free cell j is bit j of
// flags), with the centre cell on.
std::uint64_t code_of_free_cells(std::uint64_t flags) {
  constexpr std::uint64_t kLowHalf = (std::uint64_t{1} << 24) - 1;
  return (flags & kLowHalf) | ((flags >> 24) << 25) | kCentreCell;
}

}  // namespace

const ModeHelp kRandomizeDataHelp = {
    R"(Generates random pattern codes of one bitcount.

Writes random pattern codes to standard output, one per line. Every code has
the centre cell set; the same --random-seed gives the same codes.

)",
    {
        {"--bits-count", "N", "unsigned integer", "5",
         "Set cells of every code, the centre cell included (1 to 49)."},
        {"--patterns-count", "N", "unsigned integer", "10", "Number of codes to write."},
    },
    R"(  cpann randomize-data --bits-count 3 --patterns-count 4 --random-seed 2
)"};

void mode_randomize_data(const auxiliaries::ProgramOptionsHandler& options) {
  const std::uint32_t bits_count =
      declared_argument<std::uint32_t>(options, kRandomizeDataHelp, "--bits-count");
  const std::uint32_t patterns_count =
      declared_argument<std::uint32_t>(options, kRandomizeDataHelp, "--patterns-count");

  // The 48 flags of the free cells, one bit each; the shuffle carries over from code to code.
  const std::uint32_t flags_set =
      bits_count < 2 ? 0 : (bits_count - 1 < kFreeCellCount ? bits_count - 1 : kFreeCellCount);
  std::uint64_t flags = (std::uint64_t{1} << flags_set) - 1;

  PatternCodeWriter writer(std::cout);
  for (std::uint32_t n = 0; n < patterns_count; ++n) {
    for (unsigned i = 1; i < kFreeCellCount; ++i) {
      const unsigned k = static_cast<unsigned>(rand()) % (i + 1);
      if (((flags >> i) ^ (flags >> k)) & 1)
        flags ^= (std::uint64_t{1} << i) | (std::uint64_t{1} << k);
    }
    writer.write(code_of_free_cells(flags));
  }
  writer.flush();
}
