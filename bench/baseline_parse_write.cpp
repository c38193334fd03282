// Baseline: reads a pattern stream and writes every non-zero code back, one per line.
#include <cstdint>

#include "baseline_support.h"

int main() {
  baseline::BlockReader input;
  baseline::BlockWriter output;
  std::uint64_t code = 0;
  while (input.next_number(code)) {
    if (code == 0) continue;
    output.number(code);
    output.character('\n');
  }
  return 0;
}
