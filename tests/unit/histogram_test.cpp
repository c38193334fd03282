/*
 * Checks the binning of values and the picture drawn from it. Fixed bins get their range and
 * number from the caller, while round bins derive both from the data. The drawing test counts bars
 * and labels in the SVG text.
 */
#include "charts/histogram.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

TEST(Histogram, FixedBinsTakeTheUpperEdgeIntoTheLastAndOutliersIntoTheEnds) {
  // The counts add up to 7 for 8 values, because the NaN goes into no bin. The value 100 would be
  // index 20 at width 5 and is put into bin 19.
  const chart::Histogram h =
      chart::fixed_histogram({0, 4.99, 5, 99.5, 100, 130, -2, std::nan("")}, 0, 100, 20);
  EXPECT_DOUBLE_EQ(5, h.width);
  std::vector<std::size_t> expected(20, 0);
  expected[0] = 3;   // 0, 4.99 and -2
  expected[1] = 1;   // 5
  expected[19] = 3;  // 99.5, 100 and 130
  EXPECT_EQ(expected, h.counts);
}

TEST(Histogram, RoundBinsCoverTheValuesWithRoundEdges) {
  // most_bins guides the width and does not cap the number of bins: -2.5 to 1.5 spans 4, which
  // gives width 1 for 4 bins, but edges moved out to -3 and 2 make 5. Equal values have no span
  // and get one bin of width 1.
  const struct {
    std::vector<double> values;
    int most_bins;
    double low;
    double width;
    std::vector<std::size_t> counts;
  } cases[] = {
      {{-2.5, 0.25, 1.5}, 4, -3, 1, {1, 0, 0, 1, 1}},
      {{0.194, 0.612, 0.612}, 30, 0.18, 0.02,
       {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}},
      {{3.5, 3.5}, 30, 3, 1, {2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.values.front());
    const chart::Histogram h = chart::round_histogram(c.values, c.most_bins);
    EXPECT_NEAR(c.low, h.low, 1e-12);
    EXPECT_NEAR(c.width, h.width, 1e-12);
    EXPECT_EQ(c.counts, h.counts);
  }
  EXPECT_TRUE(chart::round_histogram({std::nan("")}, 30).counts.empty());
}

TEST(Histogram, PictureHasABarPerFilledBinWithItsCount) {
  std::ostringstream svg;
  chart::histogram_svg(chart::fixed_histogram({91, 92, 93, 40}, 0, 100, 20), "final score (%)",
                       560, 220)
      .write(svg);
  const std::string text = svg.str();
  std::size_t bars = 0;
  // Bars are told from other rectangles by their fill colour, so a change of that colour must be
  // made here too.
  for (std::size_t at = text.find("<rect fill=\"#5a7d9a\""); at != std::string::npos;
       at = text.find("<rect fill=\"#5a7d9a\"", at + 1)) {
    ++bars;
  }
  EXPECT_EQ(2u, bars);
  EXPECT_NE(std::string::npos, text.find("90 to 95: 3"));
  EXPECT_NE(std::string::npos, text.find("40 to 45: 1"));
}
