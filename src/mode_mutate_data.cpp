// mode_mutate_data.cpp: writes one mutant per input code, never equal to any input code.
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

  const std::vector<std::uint64_t> codes = read_pattern_codes();
  CodeSet known;
  for (const std::uint64_t code : codes) known.insert(code);

  write_pattern_codes(mutate_pattern_codes(codes, known, mutations_count, 1), std::cout);
}
