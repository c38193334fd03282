// Histograms of many values as SVG: the counts of the values in bins of one width, drawn as bars,
// which the report of a scoring run shows for the final scores and the z-scores.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "auxiliaries/XMLWriter.h"
#include "charts/svg_chart.h"

namespace chart {

// Bins of one width from low up: bin i holds the values in [low + i * width, low + (i + 1) *
// width), the last one its upper edge too.
struct Histogram {
  double low = 0.0;
  double width = 1.0;
  std::vector<std::size_t> counts;
};

// The finite values counted in `bins` bins over [low, high]; a value outside goes to the nearer
// end bin.
inline Histogram fixed_histogram(const std::vector<double>& values, double low, double high,
                                 std::size_t bins) {
  Histogram h;
  h.low = low;
  h.width = (high - low) / static_cast<double>(bins);
  h.counts.assign(bins, 0);
  for (const double value : values) {
    if (!std::isfinite(value)) continue;
    const double place = std::floor((value - low) / h.width);
    const double last = static_cast<double>(bins - 1);
    ++h.counts[static_cast<std::size_t>(std::clamp(place, 0.0, last))];
  }
  return h;
}

// The finite values counted in bins of a round width (1, 2 or 5 times a power of ten) that
// cover them with at most about `most_bins` bins, the edges multiples of the width. Values that
// are all equal get one bin of width 1 around them; no finite value gives no bins.
inline Histogram round_histogram(const std::vector<double>& values, int most_bins) {
  double low = HUGE_VAL;
  double high = -HUGE_VAL;
  for (const double value : values) {
    if (!std::isfinite(value)) continue;
    low = std::min(low, value);
    high = std::max(high, value);
  }
  if (low > high) return Histogram{};
  if (low == high) return fixed_histogram(values, std::floor(low), std::floor(low) + 1, 1);
  const double width = tick_step(high - low, most_bins);
  const double start = std::floor(low / width) * width;
  const std::size_t bins =
      std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil((high - start) / width)));
  return fixed_histogram(values, start, start + width * static_cast<double>(bins), bins);
}

// The histogram as a picture of the given size: one bar per bin with its range and count as
// its tooltip, the x axis titled, the y axis counting structures.
inline auxiliaries::XMLWriter histogram_svg(const Histogram& h, const std::string& x_title,
                                            double width, double height) {
  auxiliaries::XMLWriter svg = document(width, height);
  const double left = 64;
  const double right = width - 16;
  const double top = 12;
  const double bottom = height - 48;
  const std::size_t bins = std::max<std::size_t>(h.counts.size(), 1);
  const double high = h.low + h.width * static_cast<double>(bins);
  std::size_t most = 1;
  for (const std::size_t count : h.counts) most = std::max(most, count);
  const double count_step = tick_step(static_cast<double>(most), 4);
  const double count_top = round_up_to_step(static_cast<double>(most), std::max(count_step, 1.0));
  const Scale x{h.low, high, left, right};
  const Scale y{0, count_top, bottom, top};
  std::vector<Tick> count_ticks;
  for (const double value : tick_values(0, count_top, std::max(count_step, 1.0))) {
    count_ticks.emplace_back(value, number_text(value));
  }
  add_axes(svg, x, y, labelled(tick_values(h.low, high, tick_step(high - h.low, 8))),
           count_ticks, x_title, "structures");
  auxiliaries::XMLWriter bars = group("bars");
  for (std::size_t i = 0; i < h.counts.size(); ++i) {
    if (h.counts[i] == 0) continue;
    const double from = h.low + h.width * static_cast<double>(i);
    auxiliaries::XMLWriter bar("rect");
    bar.set("x", x(from)).set("y", y(static_cast<double>(h.counts[i])));
    bar.set("width", x(from + h.width) - x(from));
    bar.set("height", bottom - y(static_cast<double>(h.counts[i])));
    bar.set("fill", std::string("#5a7d9a")).set("stroke", std::string("white"));
    with_title(bar, number_text(from) + " to " + number_text(from + h.width) + ": " +
                        std::to_string(h.counts[i]));
    bars.add_child(std::move(bar));
  }
  svg.add_child(std::move(bars));
  return svg;
}

}  // namespace chart
