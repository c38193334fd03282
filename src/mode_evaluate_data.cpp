// mode_evaluate_data.cpp: scores pattern codes, plain or annotated with two descriptors each,
// with a taught network, and prints one line per pattern or a summary of the negative and
// positive ones.
#include <floatfann.h>

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "auxiliaries/ProgramOptionsHandler.h"
#include "io/buffered_writer.h"
#include "modes.h"
#include "network/pattern_network.h"
#include "patterns/code_table.h"
#include "patterns/pattern_codes.h"
#include "patterns/teaching_data.h"

namespace {

// Scores of recently seen grid parts. A score depends only on the grid part of a code, so a
// pattern that repeats is run through the network once while it keeps its slot. Each grid part
// has one slot and takes it over from whatever held it, so the table never grows. On a stream
// whose patterns hardly repeat the table only costs time, so after a trial of lookups with too
// few hits it is left aside for a stretch of codes and then tried again; the scores are the same
// either way.
class ScoreCache {
 public:
  // The score of the code's grid part, from the table or else from compute(grid part).
  template <typename Compute>
  float score(std::uint64_t code, Compute compute) {
    const std::uint64_t grid = code & kPatternMask;
    if (codes_to_skip_ > 0) {
      --codes_to_skip_;
      return compute(grid);
    }
    const auto [score, added] = scores_.find_or_add(grid);
    if (added) {
      *score = compute(grid);
    } else {
      ++trial_hits_;
    }
    if (++trial_lookups_ == kTrialLookups) {
      if (trial_hits_ < kTrialLookups / 16) codes_to_skip_ = kSkippedCodes;
      trial_lookups_ = 0;
      trial_hits_ = 0;
    }
    return *score;
  }

 private:
  static constexpr std::size_t kSlots = std::size_t{1} << 16;
  static constexpr std::uint32_t kTrialLookups = 4096;
  static constexpr std::uint32_t kSkippedCodes = 65536;

  CodeCache<float> scores_{kSlots};
  std::uint32_t trial_lookups_ = 0;
  std::uint32_t trial_hits_ = 0;
  std::uint32_t codes_to_skip_ = 0;
};

}  // namespace

const ModeHelp kEvaluateDataHelp = {
    R"(Scores pattern codes with a taught network.

Reads pattern codes from standard input (with --annotated: records of two
descriptors and a code, such as the two sites of a contact and its pattern
code) and runs the network on each. A score below the threshold marks the
pattern as negative. Prints one summary line: positive count, negative
count, sum of positive scores, sum of negative scores. With a detail switch
it prints instead one line per pattern: the code, or the two descriptors,
and the score. A network must have 49 inputs and one output.

)",
    {
        {"--input-net-file", "FILE", "text", nullptr, "Network file to load."},
        {"--threshold", "T", "number", "0", "Scores below T are negative."},
        {"--detailed-output", "", "switch", "off",
         "Print one line for every pattern instead of the summary."},
        {"--only-negative-detailed-output", "", "switch", "off",
         "Print one line for every negative pattern instead of the summary."},
        {"--annotated", "", "switch", "off",
         "Read records of two descriptors and a code; detail lines show the\n"
         "descriptors."},
    },
    R"(  # net_20_ann: a network written by teach
  cpann randomize-data --bits-count 6 --patterns-count 5 |
    cpann evaluate-data --input-net-file net_20_ann --detailed-output
)"};

void mode_evaluate_data(const auxiliaries::ProgramOptionsHandler& options) {
  const std::string input_net_file = options.argument<std::string>("--input-net-file");
  const double threshold = options.argument_or<double>("--threshold", 0.0);
  const bool detailed_output = options.contains_option("--detailed-output");
  const bool only_negative_detailed_output =
      options.contains_option("--only-negative-detailed-output");
  const bool annotated = options.contains_option("--annotated");

  const NetworkHandle network = load_pattern_network(input_net_file);

  const bool print_negative = detailed_output || only_negative_detailed_output;
  const bool print_positive = detailed_output && !only_negative_detailed_output;
  ScoreCache cache;
  InputVector input;
  const auto run_network = [&network, &input](std::uint64_t grid) {
    return score_pattern(network.get(), grid, input);
  };
  // Counts of more than 2^31 patterns stay right.
  std::int64_t negative_count = 0;
  std::int64_t positive_count = 0;
  double negative_sum = 0.0;
  double positive_sum = 0.0;
  // Scores and counts one pattern; returns whether its line is printed.
  const auto evaluate = [&](std::uint64_t code, double& score) {
    score = cache.score(code, run_network);
    if (score < threshold) {
      ++negative_count;
      negative_sum += score;
      return print_negative;
    }
    ++positive_count;
    positive_sum += score;
    return print_positive;
  };

  BufferedWriter writer(std::cout);
  double score = 0.0;
  if (annotated) {
    for_each_pattern_record([&](const std::string& first, const std::string& second,
                                std::uint64_t code) {
      if (evaluate(code, score)) {
        writer.text(first).character(' ').text(second).character(' ').real(score).character('\n');
      }
    });
  } else {
    for_each_pattern_code([&](std::uint64_t code) {
      if (evaluate(code, score)) writer.integer(code).character(' ').real(score).character('\n');
    });
  }
  if (!print_negative) {
    writer.integer(positive_count).character(' ').integer(negative_count).character(' ');
    writer.real(positive_sum).character(' ').real(negative_sum).character('\n');
  }
  writer.flush();
}
