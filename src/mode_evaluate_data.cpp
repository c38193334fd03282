// mode_evaluate_data.cpp: scores pattern codes, plain or annotated with two descriptors each,
// with a taught network, and prints one line per pattern or a summary of the negative and
// positive ones.
#include <floatfann.h>

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "auxiliaries/ProgramOptionsHandler.h"
#include "io/buffered_writer.h"
#include "modes.h"
#include "network/network_file.h"
#include "network/pattern_scorer.h"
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
  // Looks up the score of a grid part; false when it has to be computed.
  bool find(std::uint64_t grid, float& score) {
    if (codes_to_skip_ > 0) {
      --codes_to_skip_;
      return false;
    }
    const float* const found = scores_.find_value(grid);
    if (found != nullptr) {
      score = *found;
      ++trial_hits_;
    }
    if (++trial_lookups_ == kTrialLookups) {
      if (trial_hits_ < kTrialLookups / 16) codes_to_skip_ = kSkippedCodes;
      trial_lookups_ = 0;
      trial_hits_ = 0;
    }
    return found != nullptr;
  }

  // Keeps the score of a grid part that find() did not have.
  void add(std::uint64_t grid, float score) { scores_[grid] = score; }

 private:
  static constexpr std::size_t kSlots = std::size_t{1} << 16;
  static constexpr std::uint32_t kTrialLookups = 4096;
  static constexpr std::uint32_t kSkippedCodes = 65536;

  CodeCache<float> scores_{kSlots};
  std::uint32_t trial_lookups_ = 0;
  std::uint32_t trial_hits_ = 0;
  std::uint32_t codes_to_skip_ = 0;
};

// Scores patterns a block at a time: the grid parts that the cache does not hold are scored
// together, so that the scorer fills its lanes, then the block's patterns are handed on in input
// order with their scores.
class BlockScorer {
 public:
  static constexpr std::size_t kBlock = 1024;

  explicit BlockScorer(struct fann* network) : scorer_(network) {
    grids_.reserve(kBlock);
    scores_.reserve(kBlock);
    missing_.reserve(kBlock);
    missing_grids_.reserve(kBlock);
    missing_scores_.resize(kBlock);
  }

  // Adds a pattern to the block; true when the block is full and must be scored.
  bool add(std::uint64_t code) {
    grids_.push_back(code & kPatternMask);
    return grids_.size() == kBlock;
  }

  std::size_t size() const { return grids_.size(); }

  // Scores the block's patterns; score(i) is then the score of the i-th pattern added.
  void score_block() {
    scores_.resize(grids_.size());
    missing_.clear();
    missing_grids_.clear();
    for (std::size_t i = 0; i < grids_.size(); ++i) {
      if (!cache_.find(grids_[i], scores_[i])) {
        missing_.push_back(i);
        missing_grids_.push_back(grids_[i]);
      }
    }
    scorer_.score(missing_grids_.data(), missing_grids_.size(), missing_scores_.data());
    for (std::size_t j = 0; j < missing_.size(); ++j) {
      scores_[missing_[j]] = missing_scores_[j];
      cache_.add(missing_grids_[j], missing_scores_[j]);
    }
  }

  float score(std::size_t i) const { return scores_[i]; }

  // Empties the block for the next patterns.
  void clear() { grids_.clear(); }

 private:
  PatternScorer scorer_;
  ScoreCache cache_;
  std::vector<std::uint64_t> grids_;
  std::vector<float> scores_;
  // Positions in the block of the grid parts not in the cache, and those grid parts.
  std::vector<std::size_t> missing_;
  std::vector<std::uint64_t> missing_grids_;
  std::vector<float> missing_scores_;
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
  const double threshold = declared_argument<double>(options, kEvaluateDataHelp, "--threshold");
  const bool detailed_output = options.contains_option("--detailed-output");
  const bool only_negative_detailed_output =
      options.contains_option("--only-negative-detailed-output");
  const bool annotated = options.contains_option("--annotated");

  const NetworkHandle network = load_network(input_net_file);
  const unsigned int inputs = fann_get_num_input(network.get());
  if (inputs != kInputCount) {
    throw std::runtime_error("Network file '" + input_net_file + "' has " + std::to_string(inputs) +
                             " inputs instead of " + std::to_string(kInputCount) + ".");
  }
  const unsigned int outputs = fann_get_num_output(network.get());
  if (outputs != 1) {
    throw std::runtime_error("Network file '" + input_net_file + "' has " +
                             std::to_string(outputs) + " outputs instead of 1.");
  }

  const bool print_negative = detailed_output || only_negative_detailed_output;
  const bool print_positive = detailed_output && !only_negative_detailed_output;
  BlockScorer block(network.get());
  // Counts of more than 2^31 patterns stay right.
  std::int64_t negative_count = 0;
  std::int64_t positive_count = 0;
  double negative_sum = 0.0;
  double positive_sum = 0.0;
  // Counts one scored pattern; returns whether its line is printed.
  const auto evaluate = [&](double score) {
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
  if (annotated) {
    // The block's descriptors, each record's two joined by a space, and where each record's two
    // end in that text.
    std::string descriptors;
    std::vector<std::size_t> ends;
    ends.reserve(BlockScorer::kBlock);
    const auto write_block = [&] {
      block.score_block();
      std::size_t start = 0;
      for (std::size_t i = 0; i < block.size(); ++i) {
        const double score = block.score(i);
        if (evaluate(score)) {
          writer.text(std::string_view(descriptors).substr(start, ends[i] - start));
          writer.character(' ').real(score).character('\n');
        }
        start = ends[i];
      }
      block.clear();
      descriptors.clear();
      ends.clear();
    };
    for_each_pattern_record(
        [&](const std::string& first, const std::string& second, std::uint64_t code) {
          descriptors.append(first).append(1, ' ').append(second);
          ends.push_back(descriptors.size());
          if (block.add(code)) write_block();
        });
    write_block();
  } else {
    std::vector<std::uint64_t> codes;
    codes.reserve(BlockScorer::kBlock);
    const auto write_block = [&] {
      block.score_block();
      for (std::size_t i = 0; i < block.size(); ++i) {
        const double score = block.score(i);
        if (evaluate(score)) writer.integer(codes[i]).character(' ').real(score).character('\n');
      }
      block.clear();
      codes.clear();
    };
    for_each_pattern_code([&](std::uint64_t code) {
      codes.push_back(code);
      if (block.add(code)) write_block();
    });
    write_block();
  }
  if (!print_negative) {
    writer.integer(positive_count).character(' ').integer(negative_count).character(' ');
    writer.real(positive_sum).character(' ').real(negative_sum).character('\n');
  }
  writer.flush();
}
