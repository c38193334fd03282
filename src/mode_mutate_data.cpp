// mode_mutate_data.cpp: writes one mutant per input code, never equal to any input code.
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <vector>

#include "auxiliaries/ProgramOptionsHandler.h"
#include "code_table.h"
#include "modes.h"
#include "mutate_pattern_codes.h"
#include "pattern_codes.h"

void mode_mutate_data(const auxiliaries::ProgramOptionsHandler& options) {
  const std::uint32_t mutations_count =
      options.contains_option("--min-mutations-count")
          ? options.argument<std::uint32_t>("--min-mutations-count")
          : 5;

  std::vector<std::uint64_t> codes = read_pattern_codes();
  CodeSet known;
  for (const std::uint64_t code : codes) known.insert(code);

  // The mutants replace the codes in place: the mutant of code i goes to a position no later
  // than i, after code i has been read.
  PatternMutator<CodeSet> mutator(known, mutations_count, known.size());
  std::size_t mutants_count = 0;
  for (std::size_t i = 0; i < codes.size(); ++i) {
    std::uint64_t mutant = 0;
    if (mutator.make(codes[i], mutant)) codes[mutants_count++] = mutant;
  }
  codes.resize(mutants_count);

  write_pattern_codes(codes, std::cout);
}
