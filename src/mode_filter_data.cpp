// mode_filter_data.cpp: passes a pattern stream through, keeping the codes whose bitcount lies
// in a closed range, in input order and with duplicates. Codes are written as they are read, so
// memory does not grow with the input.
#include <cstdint>
#include <iostream>

#include "auxiliaries/ProgramOptionsHandler.h"
#include "modes.h"
#include "patterns/pattern_codes.h"

const ModeHelp kFilterDataHelp = {
    R"(Keeps pattern codes within a range of bitcounts.

Copies the pattern codes of standard input to standard output, in input
order and with their duplicates, keeping only those whose number of set
cells, the centre included, lies in the range.

)",
    {
        {"--min-bitcount", "N", "unsigned integer", "0", "Smallest bitcount kept."},
        {"--max-bitcount", "N", "unsigned integer", "49", "Largest bitcount kept."},
    },
    R"(  printf '16777216\n16777219\n16777223\n' |
    cpann filter-data --min-bitcount 2 --max-bitcount 3
)"};

void mode_filter_data(const auxiliaries::ProgramOptionsHandler& options) {
  const std::uint32_t min_bitcount =
      declared_argument<std::uint32_t>(options, kFilterDataHelp, "--min-bitcount");
  const std::uint32_t max_bitcount =
      declared_argument<std::uint32_t>(options, kFilterDataHelp, "--max-bitcount");

  PatternCodeWriter writer(std::cout);
  if (min_bitcount == 0 && max_bitcount >= 49) {
    for_each_pattern_code([&writer](std::uint64_t code) { writer.write(code); });
  } else {
    for_each_pattern_code([&](std::uint64_t code) {
      const std::uint32_t bits = bitcount(code);
      if (min_bitcount <= bits && bits <= max_bitcount) writer.write(code);
    });
  }
  writer.flush();
}
