/*
 * Checks the chart helpers from axis arithmetic to finished SVG text. Tick steps, tick values and
 * scales are tested as plain numbers, and the last test writes a small document and compares it
 * character by character.
 */
#include "charts/svg_chart.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

TEST(SvgChart, TickStepIsOneTwoOrFiveTimesAPowerOfTenAndNoFinerThanAsked) {
  const struct {
    // The step is the first of the 1, 2, 5 series not below span / intervals: 12 / 4 = 3 gives 5,
    // and 220 / 5 = 44 gives 50.
    double span;
    int intervals;
    double step;
  } cases[] = {
      {1, 5, 0.2}, {12, 4, 5}, {0.277, 5, 0.1}, {40, 5, 10},   {220, 5, 50},
      {27, 10, 5}, {1, 1, 1},  {0.5, 5, 0.1},   {3e6, 3, 1e6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.span) + " / " + std::to_string(c.intervals));
    EXPECT_DOUBLE_EQ(c.step, chart::tick_step(c.span, c.intervals));
  }
}

TEST(SvgChart, TickValuesAreTheMultiplesOfTheStepInTheRange) {
  const std::vector<double> unit = chart::tick_values(0, 1, 0.2);
  ASSERT_EQ(6u, unit.size());
  // -0.0 compares equal to 0, so only the sign bit can tell them apart.
  EXPECT_FALSE(std::signbit(unit.front()));  // written as 0, not -0
  EXPECT_DOUBLE_EQ(1, unit.back());
  // Ticks stay inside the range: from -12 to 7 the first multiple of 5 is -10 and the last is 5.
  EXPECT_EQ((std::vector<double>{-10, -5, 0, 5}), chart::tick_values(-12, 7, 5));
  EXPECT_EQ((std::vector<double>{20, 40}), chart::tick_values(13, 41, 20));
  EXPECT_DOUBLE_EQ(0.3, chart::round_up_to_step(0.277, 0.1));
  EXPECT_DOUBLE_EQ(250, chart::round_up_to_step(220, 50));
  EXPECT_DOUBLE_EQ(200, chart::round_up_to_step(200, 50));
}

TEST(SvgChart, ScaleMapsTheDomainOntoTheRangeEitherWay) {
  // The range may run downwards, as SVG's y axis does: 0.5 maps to 398 - 0.5 * 332 = 232.
  const chart::Scale upwards{0, 1, 398, 66};
  EXPECT_DOUBLE_EQ(398, upwards(0));
  EXPECT_DOUBLE_EQ(66, upwards(1));
  EXPECT_DOUBLE_EQ(232, upwards(0.5));
  const chart::Scale across{-10, 30, 64, 464};
  EXPECT_DOUBLE_EQ(164, across(0));
}

TEST(SvgChart, ElementsEscapeTheirTextAndFormatNumbers) {
  std::ostringstream output;
  auxiliaries::XMLWriter svg = chart::document(200, 100);
  svg.add_child(chart::text(10.25, 20, "c<A>r<1> & more", "middle"));
  // Coordinates get six significant digits, so 1.0 / 3 becomes 0.333333 and 1e6 becomes 1e+06.
  svg.add_child(chart::polyline({{0, 1.5}, {1.0 / 3, 1e6}}, "red"));
  svg.write(output);
  EXPECT_EQ(
      "<svg font-family=\"sans-serif\" font-size=\"12\" height=\"100\" viewBox=\"0 0 200 100\" "
      "width=\"200\" xmlns=\"http://www.w3.org/2000/svg\">\n"
      "  <rect fill=\"white\" height=\"100\" width=\"200\"/>\n"
      "  <text text-anchor=\"middle\" x=\"10.25\" y=\"20\">\n"
      "    c&lt;A&gt;r&lt;1&gt; &amp; more\n"
      "</text>\n"
      "  <polyline fill=\"none\" points=\"0,1.5 0.333333,1e+06\" stroke=\"red\" "
      "stroke-width=\"2\"/>\n"
      "</svg>\n",
      output.str());
}
