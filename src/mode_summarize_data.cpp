// mode_summarize_data.cpp: counts how often each distinct code of a pattern stream occurs and
// writes one of four reports on the counts.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "auxiliaries/ProgramOptionsHandler.h"
#include "code_table.h"
#include "modes.h"
#include "pattern_codes.h"

namespace {

constexpr std::int32_t kMaxMinFrequency = 100;

// Writes lines of integers separated by spaces through a buffer of its own; flush() at the end.
class ReportWriter {
 public:
  explicit ReportWriter(std::ostream& output) : output_(output) {}
  ReportWriter(const ReportWriter&) = delete;
  ReportWriter& operator=(const ReportWriter&) = delete;

  template <typename Integer>
  void line(Integer first, std::uint64_t second) {
    if (kCapacity - length_ < 48) flush();
    char* end = std::to_chars(buffer_ + length_, buffer_ + kCapacity, first).ptr;
    *end++ = ' ';
    end = std::to_chars(end, buffer_ + kCapacity, second).ptr;
    *end++ = '\n';
    length_ = static_cast<std::size_t>(end - buffer_);
  }

  void flush() {
    if (length_ > 0) output_.write(buffer_, static_cast<std::streamsize>(length_));
    length_ = 0;
  }

 private:
  static constexpr std::size_t kCapacity = 1 << 16;
  std::ostream& output_;
  char buffer_[kCapacity];
  std::size_t length_ = 0;
};

void write_frequency_to_pattern(const CodeMap<std::int32_t>& counts) {
  std::vector<std::pair<std::int32_t, std::uint64_t>> pairs;
  pairs.reserve(counts.size());
  counts.for_each(
      [&pairs](std::uint64_t code, std::int32_t count) { pairs.emplace_back(count, code); });
  // Descending order is the ascending sort reversed: codes are distinct, so no two pairs tie.
  std::sort(pairs.begin(), pairs.end(), std::greater<>());
  ReportWriter writer(std::cout);
  for (const auto& [count, code] : pairs) writer.line(count, code);
  writer.flush();
}

void write_bitcount_to_frequency(const CodeMap<std::int32_t>& counts) {
  std::array<std::int64_t, 50> frequencies{};
  std::array<bool, 50> present{};
  counts.for_each([&](std::uint64_t code, std::int32_t count) {
    frequencies[bitcount(code)] += count;
    present[bitcount(code)] = true;
  });
  ReportWriter writer(std::cout);
  for (std::uint32_t bits = 0; bits < frequencies.size(); ++bits) {
    if (present[bits]) writer.line(bits, static_cast<std::uint64_t>(frequencies[bits]));
  }
  writer.flush();
}

void write_frequency_to_bitcount(const CodeMap<std::int32_t>& counts) {
  // Count in the high half, bitcount in the low half: sorting the packed values sorts the pairs.
  std::vector<std::uint64_t> pairs;
  pairs.reserve(counts.size());
  counts.for_each([&pairs](std::uint64_t code, std::int32_t count) {
    pairs.push_back((static_cast<std::uint64_t>(count) << 32) | bitcount(code));
  });
  std::sort(pairs.begin(), pairs.end(), std::greater<>());
  std::cout << "frequency bitcount\n";
  ReportWriter writer(std::cout);
  for (const std::uint64_t pair : pairs) {
    writer.line(static_cast<std::int32_t>(pair >> 32), pair & 0xFFFFFFFFu);
  }
  writer.flush();
}

void write_min_frequency_to_count(const CodeMap<std::int32_t>& counts) {
  // Entry m first holds the codes whose count, capped at 100, is m; the sums from the top then
  // turn it into the codes seen at least m times.
  std::array<std::int64_t, kMaxMinFrequency + 1> unique_counts{};
  std::array<std::int64_t, kMaxMinFrequency + 1> nonunique_counts{};
  std::int64_t unique_total = 0;
  std::int64_t nonunique_total = 0;
  counts.for_each([&](std::uint64_t, std::int32_t count) {
    const std::int32_t capped = std::min(count, kMaxMinFrequency);
    unique_counts[capped] += 1;
    nonunique_counts[capped] += count;
    unique_total += 1;
    nonunique_total += count;
  });
  for (std::int32_t m = kMaxMinFrequency - 1; m >= 1; --m) {
    unique_counts[m] += unique_counts[m + 1];
    nonunique_counts[m] += nonunique_counts[m + 1];
  }
  std::cout << "min_frequency unique_count unique_part nonunique_count nonunique_part\n";
  for (std::int32_t m = 1; m <= kMaxMinFrequency && unique_counts[m] > 0; ++m) {
    std::cout << m << ' ' << unique_counts[m] << ' '
              << static_cast<double>(unique_counts[m]) / static_cast<double>(unique_total) << ' '
              << nonunique_counts[m] << ' '
              << static_cast<double>(nonunique_counts[m]) / static_cast<double>(nonunique_total)
              << '\n';
  }
}

}  // namespace

const char kSummarizeDataHelp[] = R"(Writes frequency reports of pattern codes.

Counts how often each distinct code of standard input occurs and writes one
report:
  frequency-to-pattern    count and code, from the most frequent code down
  bitcount-to-frequency   number of codes of each bitcount
  frequency-to-bitcount   count and bitcount of each distinct code
  min-frequency-to-count  distinct and total codes kept by each minimum
                          frequency from 1 to 100, and their shares

Options:
  --mode REPORT  text, required
        The report: one of the four names above.

Example:
  cpann randomize-data --bits-count 4 --patterns-count 1000 |
    cpann summarize-data --mode min-frequency-to-count
)";

void mode_summarize_data(const auxiliaries::ProgramOptionsHandler& options) {
  const std::string mode = options.argument<std::string>("--mode");

  CodeMap<std::int32_t> counts;
  for_each_pattern_code([&counts](std::uint64_t code) { ++counts[code]; });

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
