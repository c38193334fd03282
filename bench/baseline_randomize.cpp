// Baseline: makes N random codes of bitcount B with the same 47 rand() draws per code as
// randomize-data (seed 1) and writes them as they are made.
// Usage: baseline-randomize N B
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "baseline_support.h"

int main(int argc, char** argv) {
  if (argc != 3) baseline::fail("usage: baseline-randomize N B");
  const unsigned long count = std::strtoul(argv[1], nullptr, 10);
  const unsigned long bits = std::strtoul(argv[2], nullptr, 10);

  srandom(1);
  int flags[48] = {};
  for (unsigned long j = 0; j + 1 < bits && j < 48; ++j) flags[j] = 1;

  baseline::BlockWriter output;
  for (unsigned long n = 0; n < count; ++n) {
    for (int i = 1; i < 48; ++i) std::swap(flags[i], flags[rand() % (i + 1)]);
    std::uint64_t code = std::uint64_t{1} << 24;
    for (int j = 0; j < 48; ++j) {
      if (flags[j] != 0) code |= std::uint64_t{1} << (j < 24 ? j : j + 1);
    }
    output.number(code);
    output.character('\n');
  }
  return 0;
}
