// Baseline: counts the codes of a pattern stream in a flat hash table, sorts the (count, code)
// pairs from the highest down and writes them as "count code" lines.
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "baseline_support.h"

int main() {
  baseline::BlockReader input;
  baseline::CountTable counts;
  std::uint64_t code = 0;
  while (input.next_number(code)) {
    if (code != 0) ++counts[code];
  }

  std::vector<std::pair<std::int32_t, std::uint64_t>> pairs;
  pairs.reserve(counts.size());
  for (const auto& slot : counts.slots()) {
    if (slot.key != 0) pairs.emplace_back(slot.count, slot.key);
  }
  std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a > b; });

  baseline::BlockWriter output;
  for (const auto& [count, key] : pairs) {
    output.signed_number(count);
    output.character(' ');
    output.number(key);
    output.character('\n');
  }
  return 0;
}
