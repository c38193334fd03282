// mode_summarize_data.cpp: counts how often each distinct code of a pattern stream occurs and
// writes one of four reports on the counts.
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "auxiliaries/ProgramOptionsHandler.h"
#include "io/buffered_writer.h"
#include "modes.h"
#include "patterns/code_table.h"
#include "patterns/pattern_codes.h"

namespace {

constexpr std::int64_t kMaxMinFrequency = 100;
constexpr unsigned kBitcountBits = 6;

// Writes one report line of two integers separated by a space.
template <typename Integer>
void write_line(BufferedWriter& writer, Integer first, std::uint64_t second) {
  writer.integer(first).character(' ').integer(second).character('\n');
}

void write_frequency_to_pattern(const CodeMap<std::int64_t>& counts) {
  std::vector<std::pair<std::int64_t, std::uint64_t>> pairs;
  pairs.reserve(counts.size());
  counts.for_each(
      [&pairs](std::uint64_t code, std::int64_t count) { pairs.emplace_back(count, code); });
  // Descending order is the ascending sort reversed: codes are distinct, so no two pairs tie.
  std::sort(pairs.begin(), pairs.end(), std::greater<>());
  BufferedWriter writer(std::cout);
  for (const auto& [count, code] : pairs) write_line(writer, count, code);
  writer.flush();
}

void write_bitcount_to_frequency(const CodeMap<std::int64_t>& counts) {
  std::array<std::int64_t, 50> frequencies{};
  std::array<bool, 50> present{};
  counts.for_each([&](std::uint64_t code, std::int64_t count) {
    frequencies[bitcount(code)] += count;
    present[bitcount(code)] = true;
  });
  BufferedWriter writer(std::cout);
  for (std::uint32_t bits = 0; bits < frequencies.size(); ++bits) {
    if (present[bits]) write_line(writer, bits, static_cast<std::uint64_t>(frequencies[bits]));
  }
  writer.flush();
}

void write_frequency_to_bitcount(const CodeMap<std::int64_t>& counts) {
  // Count in the high bits, bitcount (at most 49) in the low six: sorting the packed values sorts
  // the pairs. No input holds 2^58 codes.
  std::vector<std::uint64_t> pairs;
  pairs.reserve(counts.size());
  counts.for_each([&pairs](std::uint64_t code, std::int64_t count) {
    pairs.push_back((static_cast<std::uint64_t>(count) << kBitcountBits) | bitcount(code));
  });
  std::sort(pairs.begin(), pairs.end(), std::greater<>());
  std::cout << "frequency bitcount\n";
  BufferedWriter writer(std::cout);
  for (const std::uint64_t pair : pairs) {
    write_line(writer, static_cast<std::int64_t>(pair >> kBitcountBits),
               pair & ((std::uint64_t{1} << kBitcountBits) - 1));
  }
  writer.flush();
}

void write_min_frequency_to_count(const CodeMap<std::int64_t>& counts) {
  // Entry m first holds the codes whose count, capped at 100, is m; the sums from the top then
  // turn it into the codes seen at least m times.
  std::array<std::int64_t, kMaxMinFrequency + 1> unique_counts{};
  std::array<std::int64_t, kMaxMinFrequency + 1> nonunique_counts{};
  std::int64_t unique_total = 0;
  std::int64_t nonunique_total = 0;
  counts.for_each([&](std::uint64_t, std::int64_t count) {
    const std::int64_t capped = std::min(count, kMaxMinFrequency);
    unique_counts[capped] += 1;
    nonunique_counts[capped] += count;
    unique_total += 1;
    nonunique_total += count;
  });
  for (std::int64_t m = kMaxMinFrequency - 1; m >= 1; --m) {
    unique_counts[m] += unique_counts[m + 1];
    nonunique_counts[m] += nonunique_counts[m + 1];
  }
  std::cout << "min_frequency unique_count unique_part nonunique_count nonunique_part\n";
  for (std::int64_t m = 1; m <= kMaxMinFrequency && unique_counts[m] > 0; ++m) {
    std::cout << m << ' ' << unique_counts[m] << ' '
              << static_cast<double>(unique_counts[m]) / static_cast<double>(unique_total) << ' '
              << nonunique_counts[m] << ' '
              << static_cast<double>(nonunique_counts[m]) / static_cast<double>(nonunique_total)
              << '\n';
  }
}

}  // namespace

const ModeHelp kSummarizeDataHelp = {
    R"(Writes frequency reports of pattern codes.

Counts how often each distinct code of standard input occurs and writes one
report:
  frequency-to-pattern    count and code, from the most frequent code down
  bitcount-to-frequency   number of codes of each bitcount
  frequency-to-bitcount   count and bitcount of each distinct code
  min-frequency-to-count  distinct and total codes kept by each minimum
                          frequency from 1 to 100, and their shares

)",
    {
        {"--mode", "REPORT", "text", nullptr, "The report: one of the four names above."},
    },
    R"(  cpann randomize-data --bits-count 4 --patterns-count 1000 |
    cpann summarize-data --mode min-frequency-to-count
)"};

void mode_summarize_data(const auxiliaries::ProgramOptionsHandler& options) {
  const std::string mode = options.argument<std::string>("--mode");

  CodeMap<std::int64_t> counts;
  for_each_pattern_code_prefetched(counts, [&counts](std::uint64_t code) { ++counts[code]; });

  if (mode == "frequency-to-pattern") {
    write_frequency_to_pattern(counts);
  } else if (mode == "bitcount-to-frequency") {
    write_bitcount_to_frequency(counts);
  } else if (mode == "frequency-to-bitcount") {
    write_frequency_to_bitcount(counts);
  } else if (mode == "min-frequency-to-count") {
    write_min_frequency_to_count(counts);
  } else {
    throw std::runtime_error("Invalid summary mode.");
  }
}
