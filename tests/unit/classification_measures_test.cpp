/*
 * Checks the measures computed from true and false positives and negatives, the sweep of 201
 * decision thresholds over a set of network outputs, and the text written for the resulting map.
 * Small hand-worked cases fix the conventions for zero denominators, ties and outputs equal to a
 * threshold. A larger set is then compared with a direct count at each threshold. Expected areas
 * and best values come from the same sweep, so a change to the thresholds or the comparison shifts
 * several tests at once.
 */
#include "network/classification_measures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The order is TP, TN, FP, FN. The four share one type, so swapped arguments compile without
// complaint.
ClassificationResults counts(std::uint64_t tp, std::uint64_t tn, std::uint64_t fp,
                             std::uint64_t fn) {
  ClassificationResults results;
  results.TP = tp;
  results.TN = tn;
  results.FP = fp;
  results.FN = fn;
  return results;
}

// Pairs give the output first and the expected value second, the reverse of the brace-initialized
// data further down.
std::vector<ClassificationTestDatum> outputs(
    std::initializer_list<std::pair<float, float>> output_and_expected) {
  std::vector<ClassificationTestDatum> data;
  for (const auto& [output, expected] : output_and_expected) {
    ClassificationTestDatum datum;
    datum.output = output;
    datum.expected_output = expected;
    data.push_back(datum);
  }
  return data;
}

// The key is found by exact floating-point equality, so it must come from the same division by
// 100.0 as the map's keys; a sum of 0.01 steps could miss and make at() throw. The reference lives
// no longer than the evaluation passed in.
const ClassificationResults& at(const ClassificationEvaluation& evaluation, int percent) {
  return evaluation.classification_results.at(percent / 100.0);
}

// With TP 3, TN 2, FP 1, FN 0 the MCC is (3*2 - 1*0) / sqrt(4*3*3*2) = 6 / sqrt(72) = sqrt(0.5).
// Where a denominator is zero, precision is 1 and the other measures are 0.
TEST(ClassificationResults, DerivedValues) {
  const struct {
    ClassificationResults results;
    double FP_rate, TP_rate, precision, accuracy, MCC;
  } cases[] = {
      {counts(0, 0, 0, 0), 0, 0, 1, 0, 0},
      {counts(3, 2, 1, 0), 1 / 3.0, 1, 0.75, 5 / 6.0, std::sqrt(0.5)},
      {counts(1, 1, 2, 2), 2 / 3.0, 1 / 3.0, 1 / 3.0, 1 / 3.0, -1 / 3.0},
      {counts(5, 0, 5, 0), 1, 1, 0.5, 0.5, 0},  // everything predicted positive
      {counts(0, 5, 0, 5), 0, 0, 1, 0.5, 0},    // everything predicted negative
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.results.TP << " " << c.results.TN << " " << c.results.FP
                                      << " " << c.results.FN);
    EXPECT_DOUBLE_EQ(c.FP_rate, c.results.FP_rate());
    EXPECT_DOUBLE_EQ(c.TP_rate, c.results.TP_rate());
    EXPECT_DOUBLE_EQ(c.precision, c.results.precision());
    EXPECT_DOUBLE_EQ(c.accuracy, c.results.accuracy());
    EXPECT_DOUBLE_EQ(c.MCC, c.results.MCC());
  }
}

// A perfect or perfectly inverted classification scores +1 or -1 exactly, whichever side of 1
// the rounding of the product lands on.
TEST(ClassificationResults, MCCOfPerfectClassificationIsClampedToOne) {
  const struct {
    ClassificationResults results;
    double MCC;
  } cases[] = {
      {counts(1, 3, 0, 0), 1},   // the product is 1.0000000000000002
      {counts(2, 2, 0, 0), 1},   // the product is 0.9999999999999998
      {counts(0, 0, 1, 3), -1},  // the product is -1.0000000000000002
      {counts(7, 11, 0, 0), 1},
      // Products beyond 64 bits.
      {counts(std::uint64_t{1} << 32, std::uint64_t{1} << 32, 0, 0), 1},
      {counts(0, 0, std::uint64_t{1} << 32, std::uint64_t{1} << 32), -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.results.TP << " " << c.results.TN << " " << c.results.FP
                                      << " " << c.results.FN);
    const double mcc = c.results.MCC();
    // The bound is tested apart from the tolerance because 1.0000000000000002 would pass the 1e-15
    // comparison.
    EXPECT_LE(std::fabs(mcc), 1.0);
    EXPECT_NEAR(c.MCC, mcc, 1e-15);
  }
  EXPECT_EQ(1.0, counts(1, 3, 0, 0).MCC());
  EXPECT_EQ(-1.0, counts(0, 0, 1, 3).MCC());
}

TEST(ClassificationEvaluation, ThresholdsAreHundredthsFromMinusOneToOne) {
  // Even without data the evaluation holds an entry for each threshold.
  const ClassificationEvaluation evaluation = evaluate_classification_outputs({});
  ASSERT_EQ(201u, evaluation.classification_results.size());
  int i = -100;
  // The map iterates in ascending key order, so a counter is enough to name the expected key, and
  // the comparison is exact.
  for (const auto& entry : evaluation.classification_results) {
    EXPECT_EQ(i / 100.0, entry.first);
    ++i;
  }
}

// The areas follow the trapezoid rule over points sorted by x and then y. In "separating" the PR
// area is 0.5*1 + 0.5*(1 + 0.5)/2 = 0.875, because the lowest precision at recall 1 is met first.
// In "inverted" the PR points are (0, 0), (0, 1) and (1, 0.5), giving (1 + 0.5)/2 = 0.75. In "tie"
// the area is (1 + 1/3)/2 = 2/3.
TEST(ClassificationEvaluation, BestValuesAndAreas) {
  const struct {
    const char* name;
    std::vector<ClassificationTestDatum> data;
    double best_accuracy_threshold, best_accuracy, best_MCC_threshold, best_MCC, ROC_AUC, PR_AUC;
  } cases[] = {
      // Every point of ROC is (0, 0) and of PR (0, 1).
      {"empty", {}, -1, 0, -1, 0, 0, 0},
      // Separated between 0.25 and 0.75 (exact floats): every threshold from 0.25 to 0.74
      // scores 1, the lowest is kept. The PR points are (0, 1), (0.5, 1), (1, 0.5), (1, 2/3),
      // (1, 1).
      {"separating", outputs({{0.75f, 1}, {0.875f, 1}, {-0.25f, -1}, {0.25f, -1}}), 0.25, 1, 0.25,
       1, 1, 0.875},
      // Inverted: the best MCC is the 0 at -1 (all positive), never the -1 of the middle range.
      {"inverted", outputs({{-0.5f, 1}, {0.5f, -1}}), -1, 0.5, -1, 0, 0, 0.75},
      // Accuracy 2/3 is reached from -0.5 and again from 0.5; the first is kept.
      {"tie", outputs({{-0.5f, -1}, {0.0f, 1}, {0.5f, -1}}), -0.5, 2 / 3.0, -0.5, 0.5, 0.5,
       2 / 3.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ClassificationEvaluation evaluation = evaluate_classification_outputs(c.data);
    EXPECT_DOUBLE_EQ(c.best_accuracy_threshold, evaluation.best_accuracy_threshold);
    EXPECT_DOUBLE_EQ(c.best_accuracy, evaluation.best_accuracy);
    EXPECT_DOUBLE_EQ(c.best_MCC_threshold, evaluation.best_MCC_threshold);
    EXPECT_DOUBLE_EQ(c.best_MCC, evaluation.best_MCC);
    EXPECT_DOUBLE_EQ(c.ROC_AUC, evaluation.ROC_AUC);
    EXPECT_DOUBLE_EQ(c.PR_AUC, evaluation.PR_AUC);
  }
}

// The number after the data is the threshold in hundredths, followed by the expected TP, TN, FP
// and FN.
TEST(ClassificationEvaluation, CountsAtThresholds) {
  const struct {
    const char* name;
    std::vector<ClassificationTestDatum> data;
    int percent;
    std::uint64_t TP, TN, FP, FN;
  } cases[] = {
      // An output equal to the threshold is a negative prediction.
      {"equal", outputs({{0.5f, 1}}), 50, 0, 0, 0, 1},
      {"just below", outputs({{0.5f, 1}}), 49, 1, 0, 0, 0},
      // An expected output of 0 is a negative example.
      {"expected zero", outputs({{0.9f, 0}, {-0.9f, 0}}), 0, 0, 1, 1, 0},
      // All outputs above -1: all predicted positive there, MCC 0.
      {"all positive", outputs({{0.9f, 1}, {-0.9f, -1}}), -100, 1, 0, 1, 0},
      // -1 and NaN exceed no threshold; 1 exceeds all but the last.
      {"minus one", outputs({{-1.0f, 1}}), -100, 0, 0, 0, 1},
      {"nan", outputs({{std::numeric_limits<float>::quiet_NaN(), 1}}), -100, 0, 0, 0, 1},
      {"one below", outputs({{1.0f, 1}}), 99, 1, 0, 0, 0},
      {"one at", outputs({{1.0f, 1}}), 100, 0, 0, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ClassificationEvaluation evaluation = evaluate_classification_outputs(c.data);
    const ClassificationResults& results = at(evaluation, c.percent);
    EXPECT_EQ(c.TP, results.TP);
    EXPECT_EQ(c.TN, results.TN);
    EXPECT_EQ(c.FP, results.FP);
    EXPECT_EQ(c.FN, results.FN);
  }
  // Nothing is predicted negative at -1, so the MCC denominator is zero and the result must be 0
  // rather than NaN. The temporary evaluation lasts until the end of this expression, which keeps
  // the reference from at() valid.
  EXPECT_EQ(0.0,
            at(evaluate_classification_outputs(outputs({{0.9f, 1}, {-0.9f, -1}})), -100).MCC());
}

// The counts are those of comparing every output, widened to double, with every threshold; the
// outputs include the floats nearest to each threshold and their neighbours, which lie on either
// side of it.
TEST(ClassificationEvaluation, CountsMatchComparisonWithEveryThreshold) {
  std::vector<ClassificationTestDatum> data;
  // A fixed seed repeats the same outputs from run to run with the same standard library.
  std::mt19937 generator(7);
  std::uniform_real_distribution<float> uniform(-1.2f, 1.2f);
  // The range runs one step past both ends, so outputs just outside -1 to 1 are covered too.
  for (int i = -101; i <= 101; ++i) {
    // Rounding to float may land above or below the double threshold. The float nearest 0.1 is
    // slightly larger than the double 0.1, so it counts as positive at that threshold, while a
    // comparison in float would see them as equal.
    const float nearest = static_cast<float>(i / 100.0);
    for (const float output :
         {nearest, std::nextafter(nearest, -2.0f), std::nextafter(nearest, 2.0f)}) {
      data.push_back(ClassificationTestDatum{{}, (i % 3 == 0) ? 1.0f : -1.0f, output});
    }
  }
  for (int i = 0; i < 2000; ++i) {
    data.push_back(ClassificationTestDatum{{}, (i % 2 == 0) ? 1.0f : -1.0f, uniform(generator)});
  }
  // NaN compares false with any threshold and so counts as FN throughout. The positive infinity is
  // TP and the negative one TN at each threshold.
  data.push_back(ClassificationTestDatum{{}, 1, std::numeric_limits<float>::quiet_NaN()});
  data.push_back(ClassificationTestDatum{{}, 1, std::numeric_limits<float>::infinity()});
  data.push_back(ClassificationTestDatum{{}, -1, -std::numeric_limits<float>::infinity()});

  const ClassificationEvaluation evaluation = evaluate_classification_outputs(data);
  for (int i = -100; i <= 100; ++i) {
    const double threshold = i / 100.0;
    ClassificationResults expected;
    for (const ClassificationTestDatum& datum : data) {
      const bool predicted = static_cast<double>(datum.output) > threshold;
      const bool actual = datum.expected_output > 0;
      // Each datum raises exactly one of the four counts, chosen first by its true class and then
      // by the prediction.
      ++(actual ? (predicted ? expected.TP : expected.FN)
                : (predicted ? expected.FP : expected.TN));
    }
    SCOPED_TRACE(threshold);
    const ClassificationResults& results = evaluation.classification_results.at(threshold);
    EXPECT_EQ(expected.TP, results.TP);
    EXPECT_EQ(expected.TN, results.TN);
    EXPECT_EQ(expected.FP, results.FP);
    EXPECT_EQ(expected.FN, results.FN);
  }
}

// Lines follow the map's ascending thresholds, and values carry the stream's default six
// significant digits, so sqrt(0.5) appears as 0.707107.
TEST(ClassificationResultsMap, LineText) {
  ClassificationResultsMap map;
  map[-0.5] = counts(3, 2, 1, 0);
  map[0.0] = counts(0, 0, 0, 0);
  map[0.29] = counts(1, 3, 0, 0);
  std::ostringstream text;
  write_classification_results_map(map, text);
  EXPECT_EQ(
      "-0.5 TP 3 TN 2 FP 1 FN 0 FP_rate 0.333333 TP_rate 1 precision 0.75 accuracy 0.833333 "
      "MCC 0.707107\n"
      "0 TP 0 TN 0 FP 0 FN 0 FP_rate 0 TP_rate 0 precision 1 accuracy 0 MCC 0\n"
      "0.29 TP 1 TN 3 FP 0 FN 0 FP_rate 0 TP_rate 1 precision 1 accuracy 1 MCC 1\n",
      text.str());
}

TEST(ClassificationResultsMap, ThresholdTextsOfAnEvaluation) {
  std::ostringstream text;
  write_classification_results_map(evaluate_classification_outputs({}).classification_results,
                                   text);
  std::istringstream lines(text.str());
  std::vector<std::string> thresholds;
  for (std::string line; std::getline(lines, line);) {
    // The threshold is the text before the first space of a line.
    thresholds.push_back(line.substr(0, line.find(' ')));
  }
  ASSERT_EQ(201u, thresholds.size());
  // The index is the threshold in hundredths plus 100, so 71 stands for -0.29. The middle one must
  // print as 0, without a minus sign.
  const struct {
    int index;
    const char* text;
  } cases[] = {{0, "-1"},  {1, "-0.99"},  {71, "-0.29"}, {99, "-0.01"},
               {100, "0"}, {101, "0.01"}, {129, "0.29"}, {200, "1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(c.text, thresholds[c.index]);
  }
}

}  // namespace
