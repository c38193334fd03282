// Outcomes of a binary classifier at the 201 decision thresholds -1.00, -0.99, ..., 1.00: the
// counts per threshold, the values derived from them, the best accuracy and MCC, and the areas
// under the ROC and precision-recall curves.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <ostream>
#include <utility>
#include <vector>

struct ClassificationTestDatum {
  std::vector<float> input;
  float expected_output = 0;  // positive when greater than 0
  float output = 0;           // the network's first output, set before counting
};

// Outcome counts at one threshold and the values derived from them.
struct ClassificationResults {
  std::uint64_t TP = 0;
  std::uint64_t TN = 0;
  std::uint64_t FP = 0;
  std::uint64_t FN = 0;

  double FP_rate() const { return ratio(FP, FP + TN, 0); }
  double TP_rate() const { return ratio(TP, TP + FN, 0); }
  double precision() const { return ratio(TP, TP + FP, 1); }
  double accuracy() const { return ratio(TP + TN, TP + TN + FP + FN, 0); }

  // Matthews correlation coefficient; 0 when any of the four sums is 0. Rounding can push the
  // value of a perfect (or perfectly inverted) classification just past 1 in magnitude
  // (TP 1, TN 3 gives 1.0000000000000002), so it is clamped to -1..1.
  double MCC() const {
    if (TP + FN == 0 || TP + FP == 0 || TN + FN == 0 || TN + FP == 0) return 0;
    // Products in double precision: exact up to 2^53, and they cannot overflow.
    const double numerator = static_cast<double>(TP) * static_cast<double>(TN) -
                             static_cast<double>(FP) * static_cast<double>(FN);
    const double value = numerator * (1 / std::sqrt(static_cast<double>(TP + FP))) *
                         (1 / std::sqrt(static_cast<double>(TP + FN))) *
                         (1 / std::sqrt(static_cast<double>(TN + FP))) *
                         (1 / std::sqrt(static_cast<double>(TN + FN)));
    return std::clamp(value, -1.0, 1.0);
  }

 private:
  static double ratio(std::uint64_t numerator, std::uint64_t denominator, double if_empty) {
    return denominator == 0 ? if_empty
                            : static_cast<double>(numerator) / static_cast<double>(denominator);
  }
};

// Threshold to counts, ascending by threshold.
using ClassificationResultsMap = std::map<double, ClassificationResults>;

struct ClassificationEvaluation {
  ClassificationResultsMap classification_results;
  double best_accuracy_threshold = 0;
  double best_accuracy = 0;
  double best_MCC_threshold = 0;
  double best_MCC = 0;
  double ROC_AUC = 0;
  double PR_AUC = 0;
};

constexpr int kClassificationThresholdCount = 201;

// Threshold number j, 0 to 200, is (j - 100) / 100.0: a division, so that 0.29 is the double
// nearest to 0.29 and not 29 * 0.01.
inline double classification_threshold(int j) { return (j - 100) / 100.0; }

// The number of thresholds that the value is strictly greater than; these are always the lowest
// ones. A NaN is greater than none.
inline int classification_thresholds_below(double value) {
  if (!(value > classification_threshold(0))) return 0;
  if (value > classification_threshold(kClassificationThresholdCount - 1)) {
    return kClassificationThresholdCount;
  }
  // The estimate is at most one off; the exact comparisons settle it.
  int count = std::clamp(static_cast<int>(std::floor(value * 100.0)) + 101, 1,
                         kClassificationThresholdCount);
  while (count > 0 && !(value > classification_threshold(count - 1))) --count;
  while (count < kClassificationThresholdCount && value > classification_threshold(count)) ++count;
  return count;
}

namespace classification_detail {

// Area under the polyline through the distinct points, ordered by x and then by y.
inline double area_under_points(std::vector<std::pair<double, double>>& points) {
  std::sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end()), points.end());
  double area = 0;
  for (std::size_t i = 1; i < points.size(); ++i) {
    area +=
        (points[i].first - points[i - 1].first) * (points[i].second + points[i - 1].second) * 0.5;
  }
  return area;
}

}  // namespace classification_detail

// Counts the outcomes of data whose outputs are set at every threshold (an example is predicted
// positive when its output is strictly greater than the threshold) and derives the best accuracy
// and MCC, each at the lowest threshold that reaches it, and the two areas.
inline ClassificationEvaluation evaluate_classification_outputs(
    const std::vector<ClassificationTestDatum>& data) {
  // Examples by the number of thresholds their output exceeds: one pass instead of one per
  // threshold, with the same counts.
  std::array<std::uint64_t, kClassificationThresholdCount + 1> positives_by_count{};
  std::array<std::uint64_t, kClassificationThresholdCount + 1> negatives_by_count{};
  std::uint64_t positives = 0;
  for (const ClassificationTestDatum& datum : data) {
    const int count = classification_thresholds_below(static_cast<double>(datum.output));
    if (datum.expected_output > 0) {
      ++positives_by_count[count];
      ++positives;
    } else {
      ++negatives_by_count[count];
    }
  }
  const std::uint64_t negatives = data.size() - positives;

  ClassificationEvaluation evaluation;
  std::vector<std::pair<double, double>> roc_points;
  std::vector<std::pair<double, double>> pr_points;
  roc_points.reserve(kClassificationThresholdCount);
  pr_points.reserve(kClassificationThresholdCount);
  std::uint64_t positives_at_or_below = 0;
  std::uint64_t negatives_at_or_below = 0;
  for (int j = 0; j < kClassificationThresholdCount; ++j) {
    positives_at_or_below += positives_by_count[j];
    negatives_at_or_below += negatives_by_count[j];
    ClassificationResults results;
    results.TP = positives - positives_at_or_below;
    results.FN = positives_at_or_below;
    results.FP = negatives - negatives_at_or_below;
    results.TN = negatives_at_or_below;

    const double threshold = classification_threshold(j);
    const double accuracy = results.accuracy();
    const double mcc = results.MCC();
    if (j == 0 || accuracy > evaluation.best_accuracy) {
      evaluation.best_accuracy_threshold = threshold;
      evaluation.best_accuracy = accuracy;
    }
    if (j == 0 || mcc > evaluation.best_MCC) {
      evaluation.best_MCC_threshold = threshold;
      evaluation.best_MCC = mcc;
    }
    roc_points.emplace_back(results.FP_rate(), results.TP_rate());
    pr_points.emplace_back(results.TP_rate(), results.precision());
    evaluation.classification_results.emplace_hint(evaluation.classification_results.end(),
                                                   threshold, results);
  }
  evaluation.ROC_AUC = classification_detail::area_under_points(roc_points);
  evaluation.PR_AUC = classification_detail::area_under_points(pr_points);
  return evaluation;
}

// One line per threshold, ascending: threshold, the four counts and the derived values, numbers
// in the stream's default format.
inline void write_classification_results_map(const ClassificationResultsMap& map,
                                             std::ostream& output) {
  for (const auto& [threshold, results] : map) {
    output << threshold << " TP " << results.TP << " TN " << results.TN << " FP " << results.FP
           << " FN " << results.FN << " FP_rate " << results.FP_rate() << " TP_rate "
           << results.TP_rate() << " precision " << results.precision() << " accuracy "
           << results.accuracy() << " MCC " << results.MCC() << '\n';
  }
}
