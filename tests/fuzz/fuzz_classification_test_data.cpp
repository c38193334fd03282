// Fuzz target: the classification test-data reader, and the measures over what it reads. Every
// example must hold the stated number of inputs; with the outputs taken from the inputs, the
// counts at each threshold must add up to the number of examples and every measure must lie in
// its range.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <vector>

#include "fuzz_support.h"
#include "network/classification_test_data.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const MemoryFile file(data, size);
  std::vector<ClassificationTestDatum> examples =
      read_classification_test_data_from_file(file.name());
  for (std::size_t i = 0; i < examples.size(); ++i) {
    FUZZ_CHECK(examples[i].input.size() == examples[0].input.size());
    FUZZ_CHECK(!examples[i].input.empty());
    examples[i].output = examples[i].input[i % examples[i].input.size()];
  }

  const ClassificationEvaluation evaluation = evaluate_classification_outputs(examples);
  FUZZ_CHECK(evaluation.classification_results.size() == kClassificationThresholdCount);
  for (const auto& [threshold, results] : evaluation.classification_results) {
    FUZZ_CHECK(threshold >= -1 && threshold <= 1);
    FUZZ_CHECK(results.TP + results.TN + results.FP + results.FN == examples.size());
    FUZZ_CHECK(results.MCC() >= -1 && results.MCC() <= 1);
    FUZZ_CHECK(results.accuracy() >= 0 && results.accuracy() <= 1);
  }
  for (const double value : {evaluation.best_accuracy, evaluation.ROC_AUC, evaluation.PR_AUC}) {
    FUZZ_CHECK(value >= 0 && value <= 1 + 1e-9);
  }
  FUZZ_CHECK(evaluation.best_MCC >= -1 && evaluation.best_MCC <= 1);
  std::ostringstream map;
  write_classification_results_map(evaluation.classification_results, map);
  return 0;
}
