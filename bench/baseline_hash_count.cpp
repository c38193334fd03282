// Baseline of summarize-data: counts the codes of a pattern stream in a flat hash table and
// writes the report named by the argument, with the same bytes as the program.
//   baseline-hash-count [frequency-to-pattern | bitcount-to-frequency | frequency-to-bitcount |
//                        min-frequency-to-count]        (default frequency-to-pattern)
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "baseline_support.h"

namespace {

constexpr std::uint64_t kGrid = (std::uint64_t{1} << 49) - 1;

// The mask keeps the result within 0 to 49, which lets bitcount_to_frequency index its 50-entry
// arrays with it.
unsigned bits_of(std::uint64_t code) {
  return static_cast<unsigned>(__builtin_popcountll(code & kGrid));
}

// Writes one "count field" line per distinct code, field = field_of(code), from the highest
// (count, field) pair down.
template <typename Field>
void write_by_count(const baseline::CountTable& counts, Field field_of,
                    baseline::BlockWriter& output) {
  // The count comes first in the pair, so it decides the order and the field only breaks ties.
  // Codes 5 and 9 seen twice and 3 seen once give "2 9", "2 5", "1 3" when the field is the code.
  std::vector<std::pair<std::int32_t, std::uint64_t>> pairs;
  pairs.reserve(counts.size());
  for (const auto& slot : counts.slots()) {
    // slots() is the whole table, including its empty slots, which have key 0.
    if (slot.key != 0) pairs.emplace_back(slot.count, field_of(slot.key));
  }
  std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a > b; });
  for (const auto& [count, field] : pairs) {
    output.signed_number(count);
    output.character(' ');
    output.number(field);
    output.character('\n');
  }
}

void frequency_to_pattern(const baseline::CountTable& counts, baseline::BlockWriter& output) {
  write_by_count(
      counts, [](std::uint64_t code) { return code; }, output);
}

void bitcount_to_frequency(const baseline::CountTable& counts, baseline::BlockWriter& output) {
  std::int64_t total[50] = {};
  bool seen[50] = {};
  for (const auto& slot : counts.slots()) {
    if (slot.key == 0) continue;
    total[bits_of(slot.key)] += slot.count;
    seen[bits_of(slot.key)] = true;
  }
  for (unsigned bits = 0; bits < 50; ++bits) {
    // A bitcount that no code has gets no line, rather than a zero.
    if (!seen[bits]) continue;
    output.number(bits);
    output.character(' ');
    output.signed_number(total[bits]);
    output.character('\n');
  }
}

void frequency_to_bitcount(const baseline::CountTable& counts, baseline::BlockWriter& output) {
  output.text(std::string("frequency bitcount\n"));
  // Nothing is merged here: two codes with equal count and equal bitcount give two identical
  // lines.
  write_by_count(counts, bits_of, output);
}

void min_frequency_to_count(const baseline::CountTable& counts, baseline::BlockWriter& output) {
  std::int64_t unique[101] = {};
  std::int64_t nonunique[101] = {};
  for (const auto& slot : counts.slots()) {
    if (slot.key == 0) continue;
    // Counts above 100 share the last entry, but nonunique still gains the full count, so its
    // totals stay exact.
    const int m = std::min(slot.count, 100);
    unique[m] += 1;
    nonunique[m] += slot.count;
  }
  // Going down from 99 turns each entry into the sum over all counts of at least m. Counts 1, 1
  // and 3 give unique[1] = 3, unique[2] = unique[3] = 1, and nonunique 5, 3, 3.
  for (int m = 99; m >= 0; --m) {
    unique[m] += unique[m + 1];
    nonunique[m] += nonunique[m + 1];
  }
  output.text(
      std::string("min_frequency unique_count unique_part nonunique_count nonunique_part\n"));
  // The sums never grow with m, so the first zero ends the report. Inside the loop unique[1] is
  // therefore positive and can divide; empty input leaves only the heading.
  for (int m = 1; m <= 100 && unique[m] > 0; ++m) {
    output.signed_number(m);
    output.character(' ');
    output.signed_number(unique[m]);
    output.character(' ');
    output.general(static_cast<double>(unique[m]) / static_cast<double>(unique[1]));
    output.character(' ');
    output.signed_number(nonunique[m]);
    output.character(' ');
    output.general(static_cast<double>(nonunique[m]) / static_cast<double>(nonunique[1]));
    output.character('\n');
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* report = argc > 1 ? argv[1] : "frequency-to-pattern";
  // Stays null when no name matches, which the check below turns into the usage message.
  void (*write)(const baseline::CountTable&, baseline::BlockWriter&) = nullptr;
  if (std::strcmp(report, "frequency-to-pattern") == 0) write = frequency_to_pattern;
  if (std::strcmp(report, "bitcount-to-frequency") == 0) write = bitcount_to_frequency;
  if (std::strcmp(report, "frequency-to-bitcount") == 0) write = frequency_to_bitcount;
  if (std::strcmp(report, "min-frequency-to-count") == 0) write = min_frequency_to_count;
  if (argc > 2 || write == nullptr) {
    baseline::fail("usage: baseline-hash-count [REPORT] (a report of summarize-data)");
  }

  baseline::BlockReader input;
  baseline::CountTable counts;
  std::uint64_t code = 0;
  while (input.next_number(code)) {
    // A new code starts at count zero. Code 0 must stay out because the table uses that key for
    // empty slots.
    if (code != 0) ++counts[code];
  }
  baseline::BlockWriter output;
  // The reports do not flush; the destructor of output writes the remaining bytes when main
  // returns.
  write(counts, output);
  return 0;
}
