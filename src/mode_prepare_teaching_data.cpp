// mode_prepare_teaching_data.cpp: takes the codes seen often enough as positive examples, makes
// one never-seen mutant of each as its negative example, and writes the codes and the pairs,
// cut in two, as teaching-data files.
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "auxiliaries/ProgramOptionsHandler.h"
#include "io/output_file.h"
#include "modes.h"
#include "patterns/code_table.h"
#include "patterns/mutate_pattern_codes.h"
#include "patterns/pattern_codes.h"
#include "patterns/teaching_data.h"

namespace {

// Swaps element i with element rand() mod (i + 1), for i = 1, ..., n - 1.
template <typename T>
void shuffle(std::vector<T>& items) {
  // Starting at 1 leaves vectors of no or one element alone and draws no random number for them; n
  // elements take n - 1 draws.
  for (std::size_t i = 1; i < items.size(); ++i) {
    // The modulus is i + 1, so an element may also stay where it is: for i = 3 the partner is one
    // of 0 to 3.
    std::swap(items[i], items[static_cast<std::size_t>(rand()) % (i + 1)]);
  }
}

// What becomes of a positive code that got no negative code.
enum class UnpairedPositives { kFail, kKeep, kDrop };

// The match is exact, so "Keep" or an empty value is refused. The mode calls this before it reads
// standard input, so a wrong value stops the run before any work is done.
UnpairedPositives unpaired_positives_option(const auxiliaries::ProgramOptionsHandler& options) {
  const std::string value =
      declared_argument<std::string>(options, kPrepareTeachingDataHelp, "--unpaired-positives");
  if (value == "fail") return UnpairedPositives::kFail;
  if (value == "keep") return UnpairedPositives::kKeep;
  if (value == "drop") return UnpairedPositives::kDrop;
  throw auxiliaries::ProgramOptionsHandler::Exception(
      "Invalid command line argument for option '--unpaired-positives'.");
}

// Removes the file a part without pairs would have, so that no file of an earlier run passes
// for this run's; a missing file is fine.
void remove_part_file(const std::string& name) {
  if (::unlink(name.c_str()) != 0 && errno != ENOENT) {
    throw std::runtime_error("Could not remove file '" + name +
                             "' of an earlier run: " + std::strerror(errno) + ".");
  }
}

void write_pattern_file(const std::string& name, const std::vector<std::uint64_t>& codes) {
  OutputFile file(name);
  write_pattern_codes(codes, file.stream());
  file.close();
}

}  // namespace

const ModeHelp kPrepareTeachingDataHelp = {
    R"(Makes teaching data from observed pattern codes.

Reads pattern codes from standard input. Every code seen at least as often
as --min-frequency is a positive example; each gets one mutant that never
occurs in the input as its negative example. The pairs are cut into two
teaching-data files, PREFIX0 and PREFIX1, in the layout that teach reads.
A part without pairs gets no file: a file of its name left by an earlier run
is removed. Nothing is printed.

)",
    {
        {"--min-frequency", "N", "unsigned integer", "1",
         "Least number of occurrences for a code to be positive."},
        {"--min-mutations-count", "N", "unsigned integer", "5",
         "Move steps applied to each negative example before it is tested."},
        {"--output-positive-data-file", "FILE", "text", "empty",
         "File for the positive codes; empty: not written."},
        {"--output-negative-data-file", "FILE", "text", "empty",
         "File for the negative codes; empty: not written."},
        {"--split-shuffle", "N", "unsigned integer", "0",
         "0 keeps the order of the pairs; any other value seeds a shuffle of\nthe pairs before the "
         "cut."},
        {"--split", "SHARE", "number", "0.5",
         "Share of the pairs that go to PREFIX0; the rest go to PREFIX1."},
        {"--output-teaching-data-file-prefix", "PREFIX", "text", "empty",
         "Prefix of the two teaching-data files; empty: not written."},
        {"--unpaired-positives", "fail|keep|drop", "text", "fail",
         "What becomes of a positive that can have no negative: its grid is\nempty or full, or "
         "every other arrangement of its cells occurs in the\ninput (in a large input, every "
         "pattern of the centre and one or two\nother cells does). fail: stop with an error when "
         "teaching data is\nasked for. keep: write it as a lone positive example, cut by the "
         "same\nsplit and shuffle as the pairs. drop: leave it out of the positive\nfile and of "
         "the teaching data."},
    },
    R"(  cpann randomize-data --bits-count 6 --patterns-count 400 |
    cpann prepare-teaching-data --split 0.75 --split-shuffle 7 \
    --output-teaching-data-file-prefix teaching_
)"};

void mode_prepare_teaching_data(const auxiliaries::ProgramOptionsHandler& options) {
  const std::uint32_t min_frequency =
      declared_argument<std::uint32_t>(options, kPrepareTeachingDataHelp, "--min-frequency");
  const std::uint32_t mutations_count =
      declared_argument<std::uint32_t>(options, kPrepareTeachingDataHelp, "--min-mutations-count");
  const std::string positive_file_name = declared_argument<std::string>(
      options, kPrepareTeachingDataHelp, "--output-positive-data-file");
  const std::string negative_file_name = declared_argument<std::string>(
      options, kPrepareTeachingDataHelp, "--output-negative-data-file");
  const std::uint32_t split_shuffle =
      declared_argument<std::uint32_t>(options, kPrepareTeachingDataHelp, "--split-shuffle");
  const double split = declared_argument<double>(options, kPrepareTeachingDataHelp, "--split");
  // Written as a negation so that NaN is refused along with negative numbers. Shares above 1 pass
  // and are cut down to all pairs when k is computed.
  if (!(split >= 0)) {
    throw auxiliaries::ProgramOptionsHandler::Exception(
        "Invalid command line argument for option '--split'.");
  }
  const std::string prefix = declared_argument<std::string>(options, kPrepareTeachingDataHelp,
                                                            "--output-teaching-data-file-prefix");
  const UnpairedPositives unpaired = unpaired_positives_option(options);

  // Counts are only compared with the 32-bit minimum frequency, so they stop at 2^32 - 1 instead
  // of wrapping around; 32 bits per code keep the table small.
  CodeMap<std::uint32_t> counts;
  for_each_pattern_code_prefetched(counts, [&counts](std::uint64_t code) {
    std::uint32_t& count = counts[code];
    if (count != UINT32_MAX) ++count;
  });

  // A code in the table was seen at least once, so minimum frequencies of 0 and 1 select the same
  // codes.
  const auto is_positive = [min_frequency](std::uint32_t count) {
    return count >= min_frequency;
  };
  // A first pass only counts, adding 0 or 1 per code, so that the vector below can be reserved at
  // its final size.
  std::size_t positives_count = 0;
  counts.for_each(
      [&](std::uint64_t, std::uint32_t count) { positives_count += is_positive(count); });
  std::vector<std::uint64_t> positives;
  positives.reserve(positives_count);
  counts.for_each([&](std::uint64_t code, std::uint32_t count) {
    if (is_positive(count)) positives.push_back(code);
  });
  // Takes the codes out of the table's order. It draws from the generator as it stands, not from
  // --split-shuffle, and has to come before the mutants are made, because paired and negatives
  // follow this order.
  shuffle(positives);

  std::vector<std::uint64_t> negatives;
  // paired[i] tells whether positives[i] got a mutant; negatives has entries only for those that
  // did, so the two vectors line up by index only if every code was paired.
  std::vector<bool> paired(positives.size());
  {
    // Every input code is known; the counts are no longer needed, so only the keys are kept.
    const CodeSet known(std::move(counts));
    // The mutator works on the set of all input codes, not just the positive ones, so codes below
    // the minimum frequency are ruled out as negatives too. counts has been moved from and must
    // not be read from here on.
    PatternMutator<CodeSet> mutator(known, mutations_count, positives.size());
    for (std::size_t i = 0; i < positives.size(); ++i) paired[i] = mutator.make(positives[i]);
    // Taken before the block ends, which destroys the mutator and the key set ahead of the file
    // writing.
    negatives = mutator.take_mutants();
  }
  const bool all_paired = negatives.size() == positives.size();
  if (!all_paired && unpaired == UnpairedPositives::kDrop) {
    // Closes the gaps in place; kept never passes i, so no code is overwritten before it is read.
    // With paired = 1, 0, 1, the positives a, b, c become a, c, which line up with the two
    // negatives. paired keeps its old length and no longer matches positives afterwards.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < positives.size(); ++i) {
      if (paired[i]) positives[kept++] = positives[i];
    }
    positives.resize(kept);
  }

  // Both code files are written before the check for kFail, so they exist even when that check
  // then throws. The negative file also comes before the padding for kKeep, so it holds real
  // mutants and no kNoNegative.
  if (!positive_file_name.empty()) write_pattern_file(positive_file_name, positives);
  if (!negative_file_name.empty()) write_pattern_file(negative_file_name, negatives);
  // Without a prefix, positives lacking a negative are no error, even under kFail.
  if (prefix.empty()) return;

  if (!all_paired && unpaired == UnpairedPositives::kFail) {
    throw std::runtime_error("Could not generate enough negative data.");
  }
  if (!all_paired && unpaired == UnpairedPositives::kKeep) {
    // One negative per positive, kNoNegative for those without one.
    std::vector<std::uint64_t> aligned(positives.size(), kNoNegative);
    // next advances only at paired positives, relying on the mutants being in the order of the
    // make calls. With paired = 1, 0, 1 and negatives x, y, aligned becomes x, kNoNegative, y.
    std::size_t next = 0;
    for (std::size_t i = 0; i < positives.size(); ++i) {
      if (paired[i]) aligned[i] = negatives[next++];
    }
    negatives = std::move(aligned);
  }

  // From here on, negatives[i] belongs to positives[i] for every i below n, whichever way unpaired
  // codes were treated.
  const std::size_t n = positives.size();
  // The shuffle moves indices instead of codes, so a positive and its negative cannot be
  // separated.
  std::vector<std::size_t> pair_indices(n);
  for (std::size_t i = 0; i < n; ++i) pair_indices[i] = i;
  if (split_shuffle != 0) {
    // srandom and rand share one generator in glibc. Seeding right before the shuffle makes the
    // permutation depend on the seed and n alone, not on how many numbers were drawn earlier.
    srandom(split_shuffle);
    shuffle(pair_indices);
  }
  // Clamped before the conversion: a product beyond the range of size_t cannot be converted.
  const double first_share = std::floor(static_cast<double>(n) * split);
  // Rounding down gives the odd pair to the second part: 5 pairs at 0.5 make 2.5, so k is 2 and 3
  // pairs remain. A share of 1.5 with 4 pairs makes 6, which is capped at 4.
  const std::size_t k =
      first_share >= static_cast<double>(n) ? n : static_cast<std::size_t>(first_share);
  // The last two arguments are the first position in pair_indices and the number of positions, so
  // the two calls cover 0 to k - 1 and k to n - 1 without overlap.
  if (k > 0) {
    write_teaching_data_file(prefix + "0", positives, negatives, pair_indices, 0, k);
  } else {
    remove_part_file(prefix + "0");
  }
  // k is at most n, so n - k cannot wrap around. With no pairs at all, both are 0 and both part
  // files are removed.
  if (n > k) {
    write_teaching_data_file(prefix + "1", positives, negatives, pair_indices, k, n - k);
  } else {
    remove_part_file(prefix + "1");
  }
}
