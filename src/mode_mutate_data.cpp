// mode_mutate_data.cpp: writes one mutant per input code, never equal to any input code.
#include <cstdint>
#include <iostream>
#include <utility>
#include <vector>

#include "auxiliaries/ProgramOptionsHandler.h"
#include "modes.h"
#include "patterns/code_table.h"
#include "patterns/mutate_pattern_codes.h"
#include "patterns/pattern_codes.h"

// Runs the mutation mode as one batch: it reads the whole input, collects the codes in a lookup
// set, and passes both list and set to the mutation step, whose result goes to standard output.
// The full set must exist first, since a mutant of the first code may not equal even the last one.
const ModeHelp kMutateDataHelp = {
    R"(Writes one unseen mutant per pattern code.

Reads pattern codes from standard input and writes for each one mutant: a
code with the same number of set cells, made by moving set cells other than
the centre to free neighbouring cells, that is neither the code itself nor
any input code. Codes with no cell or every cell set get no mutant.

)",
    {
        {"--min-mutations-count", "N", "unsigned integer", "5",
         "Move steps applied to each mutant before it is tested."},
    },
    R"(  cpann randomize-data --patterns-count 3 |
    cpann mutate-data --min-mutations-count 2
)"};

void mode_mutate_data(const auxiliaries::ProgramOptionsHandler& options) {
  const std::uint32_t mutations_count =
      declared_argument<std::uint32_t>(options, kMutateDataHelp, "--min-mutations-count");

  // Kept as a list beside the set because the list supplies the codes to mutate, while the set
  // only says which results are forbidden.
  std::vector<std::uint64_t> codes = read_pattern_codes();
  CodeSet known;
  for (const std::uint64_t code : codes) known.insert(code);

  // The list is given away here, so the set has to be filled before this call and codes must not
  // be relied on after it.
  write_pattern_codes(mutate_pattern_codes(std::move(codes), known, mutations_count, 1), std::cout);
}
