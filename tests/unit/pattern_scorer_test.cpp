#include "network/pattern_scorer.h"

#include <floatfann.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "network/training_configuration.h"
#include "patterns/pattern_codes.h"
#include "patterns/teaching_data.h"

namespace {

using Network = std::unique_ptr<struct fann, decltype(&fann_destroy)>;

// A 49-...-1 network as teach makes it, with weights drawn from a fixed seed in [-range, range].
Network make_network(const std::vector<unsigned>& hidden, float range, unsigned seed) {
  std::vector<unsigned> layers{kInputCount};
  layers.insert(layers.end(), hidden.begin(), hidden.end());
  layers.push_back(1);
  Network network(fann_create_standard_array(static_cast<unsigned>(layers.size()), layers.data()),
                  fann_destroy);
  set_training_configuration(network.get());
  srandom(seed);
  fann_randomize_weights(network.get(), -range, range);
  return network;
}

// Codes with every number of set cells, the empty and the full grid, and bits above the grid.
std::vector<std::uint64_t> test_codes(std::size_t count) {
  std::mt19937_64 random(7);
  std::vector<std::uint64_t> codes = {0, kPatternMask, kCentreCell, ~std::uint64_t{0},
                                      kPatternMask ^ kCentreCell};
  while (codes.size() < count) {
    const std::uint64_t code = random();
    // Sparse, even and dense grids alike.
    switch (codes.size() % 3) {
      case 0:
        codes.push_back(code & random() & random());
        break;
      case 1:
        codes.push_back(code);
        break;
      default:
        codes.push_back(code | random() | random());
        break;
    }
  }
  return codes;
}

// Expects the scorer's scores, in both the vector and the plain form, to be the library's bit
// for bit; counts of codes that are no multiple of the lanes included.
void expect_library_scores(struct fann* network, bool in_lanes) {
  const std::vector<std::uint64_t> codes = test_codes(1003);
  std::vector<float> expected;
  InputVector input;
  for (const std::uint64_t code : codes) {
    fill_input_vector(code, input);
    expected.push_back(fann_run(network, input.data())[0]);
  }
  for (const bool allow_avx : {true, false}) {
    SCOPED_TRACE(allow_avx ? "vector instructions allowed" : "plain");
    PatternScorer scorer(network, allow_avx);
    EXPECT_EQ(in_lanes, scorer.in_lanes());
    std::vector<float> scores(codes.size());
    scorer.score(codes.data(), codes.size(), scores.data());
    for (std::size_t i = 0; i < codes.size(); ++i) {
      ASSERT_EQ(0, std::memcmp(&expected[i], &scores[i], sizeof(float)))
          << "code " << codes[i] << ": library " << expected[i] << ", scorer " << scores[i];
    }
  }
}

}  // namespace

TEST(PatternScorer, ScoresAsTheLibraryForEveryHiddenLayerSizeTeachMakes) {
  const std::vector<std::vector<unsigned>> layouts = {{},   {1},  {4},     {16},
                                                      {32}, {64}, {16, 8}, {32, 16, 4}};
  // Small weights, as after teaching; large ones, whose sums reach the clipping at 150.
  for (const float range : {0.1f, 3.0f, 200.0f}) {
    for (const auto& hidden : layouts) {
      std::string name = "49";
      for (const unsigned size : hidden) name += "-" + std::to_string(size);
      SCOPED_TRACE(name + "-1, weights within " + std::to_string(range));
      const Network network =
          make_network(hidden, range, 11 + static_cast<unsigned>(hidden.size()));
      expect_library_scores(network.get(), true);
    }
  }
}

TEST(PatternScorer, ScoresAsTheLibraryWithEveryActivationItComputes) {
  const fann_activationfunc_enum functions[] = {FANN_LINEAR,
                                                FANN_THRESHOLD,
                                                FANN_THRESHOLD_SYMMETRIC,
                                                FANN_SIGMOID,
                                                FANN_SIGMOID_SYMMETRIC,
                                                FANN_LINEAR_PIECE,
                                                FANN_LINEAR_PIECE_SYMMETRIC,
                                                FANN_ELLIOT,
                                                FANN_ELLIOT_SYMMETRIC};
  for (const fann_activationfunc_enum function : functions) {
    for (const float steepness : {0.5f, 1.0f, 0.01f}) {
      SCOPED_TRACE(std::string(FANN_ACTIVATIONFUNC_NAMES[function]) + " of steepness " +
                   std::to_string(steepness));
      const Network network = make_network({16}, 1.0f, 3);
      fann_set_activation_function_hidden(network.get(), function);
      fann_set_activation_steepness_hidden(network.get(), steepness);
      fann_set_activation_function_output(network.get(), function);
      fann_set_activation_steepness_output(network.get(), steepness);
      expect_library_scores(network.get(), true);
    }
  }
}

TEST(PatternScorer, LeavesOtherNetworksToTheLibrary) {
  // A shortcut network, a sparse one and an activation the scorer does not compute.
  Network shortcut(fann_create_shortcut(3, kInputCount, 8, 1), fann_destroy);
  fann_set_activation_function_hidden(shortcut.get(), FANN_SIGMOID_SYMMETRIC);
  fann_set_activation_function_output(shortcut.get(), FANN_SIGMOID_SYMMETRIC);
  expect_library_scores(shortcut.get(), false);

  srandom(5);
  Network sparse(fann_create_sparse(0.5f, 3, kInputCount, 8, 1), fann_destroy);
  fann_set_activation_function_hidden(sparse.get(), FANN_SIGMOID_SYMMETRIC);
  fann_set_activation_function_output(sparse.get(), FANN_SIGMOID_SYMMETRIC);
  expect_library_scores(sparse.get(), false);

  const Network gaussian = make_network({8}, 1.0f, 9);
  fann_set_activation_function_hidden(gaussian.get(), FANN_GAUSSIAN);
  expect_library_scores(gaussian.get(), false);
}

TEST(PatternScorer, SymmetricSigmoidOnLanesIsTheLibrarysFormulaForEverySum) {
  // Sums of every size up to past the clipping, both signs, spaced unevenly in their bits so
  // that every exponent and many fractions are met; then the sums whose floats lie on an edge,
  // NaN and the infinities.
  std::vector<float> sums;
  for (std::uint32_t bits = 0; bits < 0x44000000u; bits += 997) {
    float sum = 0;
    std::memcpy(&sum, &bits, sizeof sum);
    sums.push_back(sum);
    sums.push_back(-sum);
  }
  for (const float sum : {0.0f, -0.0f, 150.0f, -150.0f, 300.0f, -300.0f, 350.0f, -350.0f, 1e30f}) {
    sums.push_back(sum);
  }
  sums.push_back(std::numeric_limits<float>::quiet_NaN());
  sums.push_back(std::numeric_limits<float>::infinity());
  sums.push_back(-std::numeric_limits<float>::infinity());
  while (sums.size() % PatternScorer::kLanes != 0) sums.push_back(1.0f);

  for (std::size_t first = 0; first < sums.size(); first += PatternScorer::kLanes) {
    PatternScorer::Lanes lanes;
    for (std::size_t lane = 0; lane < PatternScorer::kLanes; ++lane)
      lanes[lane] = sums[first + lane];
    PatternScorer::Lanes values;
    PatternScorer::activate_lanes(FANN_SIGMOID_SYMMETRIC, lanes, values);
    for (std::size_t lane = 0; lane < PatternScorer::kLanes; ++lane) {
      const float sum = sums[first + lane];
      // The library's own formula, with the double-precision exp of C.
      const float expected =
          static_cast<float>(2.0f / (1.0f + std::exp(static_cast<double>(-2.0f * sum))) - 1.0f);
      const float value = values[lane];
      ASSERT_EQ(0, std::memcmp(&expected, &value, sizeof value))
          << "sum " << sum << ": library " << expected << ", lanes " << value;
    }
  }
}
