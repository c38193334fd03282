// Building blocks of the SVG charts that plot-classification, plot-learning-curves and
// plot-residue-profile draw: linear scales, round tick values, and the elements of a chart
// (document, lines, texts, polylines, a framed plot area with ticks and grid).
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "auxiliaries/XMLWriter.h"
#include "io/double_text.h"

namespace chart {

// Maps the domain [domain_low, domain_high] linearly onto the pixel range [range_low,
// range_high]; a range may run backwards (a y axis grows upwards). The domain must not be empty.
struct Scale {
  double domain_low;
  double domain_high;
  double range_low;
  double range_high;

  double operator()(double value) const {
    return range_low + (value - domain_low) * (range_high - range_low) / (domain_high - domain_low);
  }
};

// The smallest step of 1, 2 or 5 times a power of ten that cuts a positive span into at most
// about `intervals` intervals.
inline double tick_step(double span, int intervals) {
  const double raw = span / intervals;
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  const double normalized = raw / magnitude * (1 - 1e-9);
  const double factor = normalized <= 1 ? 1 : normalized <= 2 ? 2 : normalized <= 5 ? 5 : 10;
  return factor * magnitude;
}

// The multiples of step that lie in [low, high], ascending; a value a rounding error outside
// still counts.
inline std::vector<double> tick_values(double low, double high, double step) {
  std::vector<double> values;
  const double slack = step * 1e-9;
  const double first = std::ceil((low - slack) / step);
  const double last = std::floor((high + slack) / step);
  // Adding 0 turns a -0 into 0.
  for (double k = first; k <= last; ++k) values.push_back(k * step + 0.0);
  return values;
}

// The smallest multiple of step that is not below value.
inline double round_up_to_step(double value, double step) {
  return std::ceil(value / step - 1e-9) * step;
}

// A number as the charts print it: six significant digits ("%g").
inline std::string number_text(double value) {
  std::string text;
  append_double(text, value);
  return text;
}

// "x,y x,y ..." for the points attribute of a polyline or polygon.
inline std::string points_text(const std::vector<std::pair<double, double>>& points) {
  std::string text;
  for (const auto& [x, y] : points) {
    if (!text.empty()) text += ' ';
    append_double(text, x);
    text += ',';
    append_double(text, y);
  }
  return text;
}

constexpr double kFontSize = 12;

// The root element of a picture of the given size with a white background.
inline auxiliaries::XMLWriter document(double width, double height) {
  auxiliaries::XMLWriter svg("svg");
  svg.set("xmlns", std::string("http://www.w3.org/2000/svg"));
  svg.set("width", width).set("height", height);
  svg.set("viewBox", "0 0 " + number_text(width) + " " + number_text(height));
  svg.set("font-family", std::string("sans-serif")).set("font-size", kFontSize);
  auxiliaries::XMLWriter background("rect");
  background.set("width", width).set("height", height).set("fill", std::string("white"));
  svg.add_child(std::move(background));
  return svg;
}

// A group of elements with an id, so that a part of the picture can be found by name.
inline auxiliaries::XMLWriter group(const std::string& id) {
  auxiliaries::XMLWriter g("g");
  g.set("id", id);
  return g;
}

// A tooltip: viewers show the text when the pointer rests on the element.
inline auxiliaries::XMLWriter& with_title(auxiliaries::XMLWriter& element,
                                          const std::string& text) {
  auxiliaries::XMLWriter title("title");
  title.text = text;
  element.add_child(std::move(title));
  return element;
}

inline auxiliaries::XMLWriter line(double x1, double y1, double x2, double y2,
                                   const std::string& stroke) {
  auxiliaries::XMLWriter element("line");
  element.set("x1", x1).set("y1", y1).set("x2", x2).set("y2", y2).set("stroke", stroke);
  return element;
}

// Text whose anchor ("start", "middle" or "end") stands at x on the baseline y.
inline auxiliaries::XMLWriter text(double x, double y, const std::string& content,
                                   const std::string& anchor = "start", double size = kFontSize) {
  auxiliaries::XMLWriter element("text");
  element.set("x", x).set("y", y);
  if (anchor != "start") element.set("text-anchor", anchor);
  if (size != kFontSize) element.set("font-size", size);
  element.text = content;
  return element;
}

inline auxiliaries::XMLWriter polyline(const std::vector<std::pair<double, double>>& points,
                                       const std::string& stroke) {
  auxiliaries::XMLWriter element("polyline");
  element.set("points", points_text(points));
  element.set("fill", std::string("none")).set("stroke", stroke).set("stroke-width", 2);
  return element;
}

inline auxiliaries::XMLWriter circle(double x, double y, double radius, const std::string& fill,
                                     const std::string& stroke) {
  auxiliaries::XMLWriter element("circle");
  element.set("cx", x).set("cy", y).set("r", radius).set("fill", fill).set("stroke", stroke);
  return element;
}

// A short stroke in the colour of a series followed by its name, starting at x on baseline y.
inline void add_legend_entry(auxiliaries::XMLWriter& parent, double x, double y,
                             const std::string& colour, const std::string& label) {
  parent.add_child(line(x, y - 4, x + 18, y - 4, colour).set("stroke-width", 2));
  parent.add_child(text(x + 24, y, label));
}

// A tick: its place in the scale's domain and its label.
using Tick = std::pair<double, std::string>;

// Ticks labelled with their values.
inline std::vector<Tick> labelled(const std::vector<double>& values) {
  std::vector<Tick> ticks;
  for (const double value : values) ticks.emplace_back(value, number_text(value));
  return ticks;
}

// The framed plot area between the scales' pixel ranges: light grid lines and labelled ticks,
// and the axis titles (an empty y title is left out). The frame is a rect of class "frame".
inline void add_axes(auxiliaries::XMLWriter& parent, const Scale& x, const Scale& y,
                     const std::vector<Tick>& x_ticks, const std::vector<Tick>& y_ticks,
                     const std::string& x_title, const std::string& y_title) {
  const double left = x.range_low;
  const double right = x.range_high;
  const double bottom = y.range_low;
  const double top = y.range_high;
  for (const auto& [value, label] : x_ticks) {
    const double px = x(value);
    parent.add_child(line(px, top, px, bottom, "#e4e4e4"));
    parent.add_child(line(px, bottom, px, bottom + 5, "black"));
    parent.add_child(text(px, bottom + 18, label, "middle"));
  }
  for (const auto& [value, label] : y_ticks) {
    const double py = y(value);
    parent.add_child(line(left, py, right, py, "#e4e4e4"));
    parent.add_child(line(left - 5, py, left, py, "black"));
    parent.add_child(text(left - 8, py + 4, label, "end"));
  }
  auxiliaries::XMLWriter frame("rect");
  frame.set("class", std::string("frame")).set("x", left).set("y", top);
  frame.set("width", right - left).set("height", bottom - top);
  frame.set("fill", std::string("none")).set("stroke", std::string("black"));
  parent.add_child(std::move(frame));
  parent.add_child(text((left + right) / 2, bottom + 38, x_title, "middle"));
  if (y_title.empty()) return;
  auxiliaries::XMLWriter vertical = text(0, 0, y_title, "middle");
  vertical.set("transform", "translate(" + number_text(left - 44) + "," +
                                number_text((top + bottom) / 2) + ") rotate(-90)");
  parent.add_child(std::move(vertical));
}

}  // namespace chart
