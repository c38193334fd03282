// mode_plot_classification.cpp: draws the ROC curve and the precision-recall curve of a
// classification map file that teach wrote, side by side as one SVG picture, each with the area
// under it in its title and the point of the best MCC threshold marked.
//
// The rates are derived from the counts of each line, not taken from its rounded rate fields, and
// the areas are computed as teach computes them (distinct points in order, trapezoids), so the
// titles show teach's ROC_AUC and PR_AUC. The best MCC is the first highest one in ascending
// threshold order, again as teach picks it.
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "auxiliaries/ProgramOptionsHandler.h"
#include "auxiliaries/XMLWriter.h"
#include "charts/svg_chart.h"
#include "io/text_lines.h"
#include "modes.h"
#include "network/classification_measures.h"

namespace {

constexpr std::uint32_t kMinimumWidth = 320;
constexpr std::uint32_t kMinimumHeight = 240;

// Threshold to counts, from lines "<threshold> TP n TN n FP n FN n FP_rate x TP_rate x
// precision x accuracy x MCC x". Blank lines are skipped; every other line must have exactly that
// layout, and no threshold may repeat.
ClassificationResultsMap read_classification_map(const std::string& file_name) {
  static const char* const kCountLabels[] = {"TP", "TN", "FP", "FN"};
  static const char* const kValueLabels[] = {"FP_rate", "TP_rate", "precision", "accuracy", "MCC"};
  ClassificationResultsMap map;
  for (const std::string& line : read_file_lines(file_name)) {
    const std::vector<std::string_view> words = split_words(line);
    if (words.empty()) continue;
    if (words.size() != 19) throw line_error(line);
    double threshold = 0;
    if (!parse_finite(words[0], threshold)) throw line_error(line);
    ClassificationResults results;
    std::uint64_t* const counts[] = {&results.TP, &results.TN, &results.FP, &results.FN};
    for (std::size_t i = 0; i < 4; ++i) {
      if (words[1 + 2 * i] != kCountLabels[i] || !parse_integer(words[2 + 2 * i], *counts[i])) {
        throw line_error(line);
      }
    }
    for (std::size_t i = 0; i < 5; ++i) {
      double value = 0;
      if (words[9 + 2 * i] != kValueLabels[i] || !parse_finite(words[10 + 2 * i], value)) {
        throw line_error(line);
      }
    }
    if (!map.emplace(threshold, results).second) {
      throw std::runtime_error("The threshold of line '" + line + "' appears in an earlier line.");
    }
  }
  if (map.empty()) {
    throw std::runtime_error("File '" + file_name + "' holds no classification results.");
  }
  return map;
}

using Points = std::vector<std::pair<double, double>>;

// One of the two curves: its distinct points in order, the area under them, the point of the best
// MCC threshold, and how the panel names things.
struct Curve {
  Curve(std::string id, std::string title, std::string x_title, std::string y_title)
      : id(std::move(id)),
        title(std::move(title)),
        x_title(std::move(x_title)),
        y_title(std::move(y_title)) {}

  std::string id;
  std::string title;
  std::string x_title;
  std::string y_title;
  Points points;
  double area = 0;
  std::pair<double, double> best_point;
  bool diagonal = false;  // draw the line of a classifier that guesses
};

// The panel of one curve in the horizontal band [left, left + width) of the picture.
auxiliaries::XMLWriter curve_panel(const Curve& curve, double left, double width, double height,
                                   double best_mcc, double best_mcc_threshold) {
  const chart::Scale x{0, 1, left + 64, left + width - 20};
  const chart::Scale y{0, 1, height - 52, 66};
  auxiliaries::XMLWriter panel = chart::group(curve.id);
  panel.add_child(
      chart::text(x.range_low, 22, curve.title + ", AUC " + chart::number_text(curve.area))
          .set("class", std::string("title"))
          .set("font-size", 15)
          .set("font-weight", std::string("bold")));
  panel.add_child(chart::circle(x.range_low + 4, 38, 4, "#d62728", "none"));
  panel.add_child(chart::text(x.range_low + 14, 42,
                              "best MCC " + chart::number_text(best_mcc) + " at threshold " +
                                  chart::number_text(best_mcc_threshold)));

  const std::vector<double> ticks = chart::tick_values(0, 1, 0.2);
  chart::add_axes(panel, x, y, chart::labelled(ticks), chart::labelled(ticks), curve.x_title,
                  curve.y_title);
  if (curve.diagonal) {
    panel.add_child(
        chart::line(x(0), y(0), x(1), y(1), "#999999").set("stroke-dasharray", std::string("4 4")));
  }

  Points pixels;
  pixels.reserve(curve.points.size() + 2);
  for (const auto& [px, py] : curve.points) pixels.emplace_back(x(px), y(py));
  Points area = pixels;
  area.emplace_back(x(curve.points.back().first), y(0));
  area.emplace_back(x(curve.points.front().first), y(0));
  auxiliaries::XMLWriter shade("polygon");
  shade.set("class", std::string("area")).set("points", chart::points_text(area));
  shade.set("fill", std::string("#1f77b4")).set("fill-opacity", 0.15);
  panel.add_child(std::move(shade));
  panel.add_child(chart::polyline(pixels, "#1f77b4").set("class", std::string("curve")));

  auxiliaries::XMLWriter marker =
      chart::circle(x(curve.best_point.first), y(curve.best_point.second), 5, "#d62728", "white");
  marker.set("class", std::string("best-mcc"));
  chart::with_title(marker, "threshold " + chart::number_text(best_mcc_threshold) + ": MCC " +
                                chart::number_text(best_mcc));
  panel.add_child(std::move(marker));
  return panel;
}

}  // namespace

const ModeHelp kPlotClassificationHelp = {
    R"(Draws ROC and precision-recall curves as SVG.

Reads a classification map file written by teach (one line per threshold
with its TP, TN, FP and FN counts) and prints an SVG picture on standard
output: the ROC curve and the precision-recall curve side by side, with axes,
ticks, the area under each curve in its title (computed as teach computes it)
and the threshold of the best MCC marked on both curves.

)",
    {
        {"--input-map-file", "FILE", "text", nullptr, "The classification map file."},
        {"--width", "PIXELS", "unsigned integer", "900", "Width of the picture; at least 320."},
        {"--height", "PIXELS", "unsigned integer", "450", "Height of the picture; at least 240."},
    },
    R"(  # net_10_classification_test_map: written by the teach example
  cpann plot-classification --input-map-file net_10_classification_test_map \
    > classification.svg
)"};

void mode_plot_classification(const auxiliaries::ProgramOptionsHandler& options) {
  const std::string map_file = options.argument<std::string>("--input-map-file");
  const std::uint32_t width = declared_argument_at_least<std::uint32_t>(
      options, kPlotClassificationHelp, "--width", kMinimumWidth);
  const std::uint32_t height = declared_argument_at_least<std::uint32_t>(
      options, kPlotClassificationHelp, "--height", kMinimumHeight);

  const ClassificationResultsMap map = read_classification_map(map_file);

  Curve roc{"roc", "ROC curve", "False positive rate", "True positive rate"};
  roc.diagonal = true;
  Curve pr{"pr", "Precision-recall curve", "Recall (true positive rate)", "Precision"};
  double best_mcc = 0;
  double best_mcc_threshold = 0;
  for (const auto& [threshold, results] : map) {
    roc.points.emplace_back(results.FP_rate(), results.TP_rate());
    pr.points.emplace_back(results.TP_rate(), results.precision());
    const double mcc = results.MCC();
    if (roc.points.size() == 1 || mcc > best_mcc) {
      best_mcc = mcc;
      best_mcc_threshold = threshold;
      roc.best_point = roc.points.back();
      pr.best_point = pr.points.back();
    }
  }
  roc.area = classification_detail::area_under_points(roc.points);
  pr.area = classification_detail::area_under_points(pr.points);

  auxiliaries::XMLWriter svg = chart::document(width, height);
  const double panel_width = width / 2.0;
  svg.add_child(curve_panel(roc, 0, panel_width, height, best_mcc, best_mcc_threshold));
  svg.add_child(curve_panel(pr, panel_width, panel_width, height, best_mcc, best_mcc_threshold));
  svg.write(std::cout);
}
