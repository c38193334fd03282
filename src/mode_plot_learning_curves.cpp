// mode_plot_learning_curves.cpp: draws the learning curves of one teach run from its result lines
// (a file of teach's standard output) as one SVG picture: best MCC and ROC AUC on the testing
// data in one panel, testing and training mean squared error in the other, against epochs.
//
// Preparation shots are told from iterations by their epoch counts. All shots of a run have the
// same count (each is a fresh network trained for the shot epochs), and the iterations of the
// kept network then count on from there. So, unless --preparation-shots S names the number of
// shots (S + 1 lines; 0 for none), the leading lines that share the first line's epoch count are
// the shots when there are at least two of them, and there was no preparation when there is only
// one: without preparation the first iteration's count appears once. Runs with 0 iteration epochs
// repeat one count throughout and need --preparation-shots to be drawn right.
//
// Shots are drawn as rings at their common epoch count, the kept one (the first with the highest
// best MCC, as teach keeps it) filled; the iterations' curves start at the kept shot.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "auxiliaries/ProgramOptionsHandler.h"
#include "auxiliaries/XMLWriter.h"
#include "charts/svg_chart.h"
#include "io/text_lines.h"
#include "modes.h"

namespace {

constexpr std::uint32_t kMinimumWidth = 480;
constexpr std::uint32_t kMinimumHeight = 240;

// The labels of a result line's values, in line order.
constexpr std::size_t kValueCount = 10;
const char* const kLabels[kValueCount] = {"best_accuracy_threshold",
                                          "best_accuracy",
                                          "best_MCC_threshold",
                                          "best_MCC",
                                          "ROC_AUC",
                                          "PR_AUC",
                                          "testing_MSE",
                                          "testing_bitfails",
                                          "training_MSE",
                                          "training_bitfails"};
constexpr std::size_t kBestMCC = 3;
constexpr std::size_t kROCAUC = 4;
constexpr std::size_t kTestingMSE = 6;
constexpr std::size_t kTrainingMSE = 8;

struct ResultLine {
  std::uint32_t epochs = 0;
  double values[kValueCount] = {};
};

// Result lines "<epochs> best_accuracy_threshold x ... training_bitfails x" in file order. Blank
// lines are skipped; every other line must have exactly that layout.
std::vector<ResultLine> read_result_lines(const std::string& file_name) {
  std::vector<ResultLine> results;
  for (const std::string& line : read_file_lines(file_name)) {
    const std::vector<std::string_view> words = split_words(line);
    if (words.empty()) continue;
    ResultLine result;
    if (words.size() != 1 + 2 * kValueCount || !parse_integer(words[0], result.epochs)) {
      throw line_error(line);
    }
    for (std::size_t i = 0; i < kValueCount; ++i) {
      if (words[1 + 2 * i] != kLabels[i] || !parse_finite(words[2 + 2 * i], result.values[i])) {
        throw line_error(line);
      }
    }
    results.push_back(result);
  }
  if (results.empty()) throw std::runtime_error("File '" + file_name + "' holds no result lines.");
  return results;
}

// The number of leading lines that are preparation shots (see the top of the file).
std::size_t count_shots(const std::vector<ResultLine>& results, bool shots_given,
                        std::uint32_t preparation_shots, const std::string& file_name) {
  std::size_t same = 1;
  while (same < results.size() && results[same].epochs == results[0].epochs) ++same;
  if (!shots_given) return same >= 2 ? same : 0;
  if (preparation_shots == 0) return 0;
  const std::uint64_t shots = std::uint64_t{preparation_shots} + 1;
  if (shots > results.size()) {
    throw std::runtime_error("File '" + file_name + "' holds fewer result lines than the " +
                             std::to_string(shots) + " of the preparation shots.");
  }
  if (shots > same) {
    throw std::runtime_error("The first " + std::to_string(shots) + " result lines of file '" +
                             file_name + "' do not share one epoch count as preparation shots do.");
  }
  return static_cast<std::size_t>(shots);
}

// The shot that teach keeps: the first with the highest best MCC.
std::size_t kept_shot(const std::vector<ResultLine>& results, std::size_t shots) {
  std::size_t kept = 0;
  for (std::size_t k = 1; k < shots; ++k) {
    if (results[k].values[kBestMCC] > results[kept].values[kBestMCC]) kept = k;
  }
  return kept;
}

struct Series {
  std::size_t value;  // index into ResultLine::values
  const char* name;
  const char* colour;
};

// A scale over [low, high] widened to round tick values, with those ticks.
struct Axis {
  chart::Scale scale;
  std::vector<double> ticks;
};

Axis rounded_axis(double low, double high, double range_low, double range_high) {
  if (!(high > low)) high = low + 1;
  const double step = chart::tick_step(high - low, 5);
  low = -chart::round_up_to_step(-low, step);
  high = chart::round_up_to_step(high, step);
  return Axis{chart::Scale{low, high, range_low, range_high}, chart::tick_values(low, high, step)};
}

// "Learning curves: 4 preparation shots at 20 epochs (rings, the kept one filled), then 10
// iterations".
std::string run_description(const std::vector<ResultLine>& results, std::size_t shots) {
  const std::size_t iterations = results.size() - shots;
  std::string text = "Learning curves: ";
  if (shots > 0) {
    text += std::to_string(shots) + " preparation shots at " + std::to_string(results[0].epochs) +
            " epochs (rings, the kept one filled), then ";
  } else {
    text += "no preparation shots, ";
  }
  return text + std::to_string(iterations) + (iterations == 1 ? " iteration" : " iterations");
}

// The panel of some series in the horizontal band [left, left + width) of the picture.
auxiliaries::XMLWriter series_panel(const std::vector<ResultLine>& results, std::size_t shots,
                                    const std::vector<Series>& series, const std::string& id,
                                    const std::string& title, double floor, double ceiling,
                                    double left, double width, double height) {
  const std::size_t kept = kept_shot(results, shots);
  std::uint32_t max_epochs = 0;
  double low = floor;
  double high = ceiling;
  for (const ResultLine& result : results) {
    max_epochs = std::max(max_epochs, result.epochs);
    for (const Series& s : series) {
      low = std::min(low, result.values[s.value]);
      high = std::max(high, result.values[s.value]);
    }
  }
  const double epoch_step = std::max(1.0, chart::tick_step(std::max<double>(max_epochs, 1), 5));
  const double epoch_end = chart::round_up_to_step(std::max<double>(max_epochs, 1), epoch_step);
  const chart::Scale x{0, epoch_end, left + 64, left + width - 20};
  const Axis y = rounded_axis(low, high, height - 52, 92);

  auxiliaries::XMLWriter panel = chart::group(id);
  panel.add_child(chart::text(x.range_low, 50, title)
                      .set("class", std::string("title"))
                      .set("font-size", 15)
                      .set("font-weight", std::string("bold")));
  double legend_x = x.range_low;
  for (const Series& s : series) {
    chart::add_legend_entry(panel, legend_x, 70, s.colour, s.name);
    legend_x += 48 + 7.0 * std::string(s.name).size();
  }
  chart::add_axes(panel, x, y.scale, chart::labelled(chart::tick_values(0, epoch_end, epoch_step)),
                  chart::labelled(y.ticks), "Epochs", "");
  for (const Series& s : series) {
    std::vector<std::pair<double, double>> path;
    if (shots > 0) {
      path.emplace_back(x(results[kept].epochs), y.scale(results[kept].values[s.value]));
    }
    for (std::size_t i = shots; i < results.size(); ++i) {
      path.emplace_back(x(results[i].epochs), y.scale(results[i].values[s.value]));
    }
    if (path.size() >= 2) {
      panel.add_child(chart::polyline(path, s.colour).set("class", std::string("iterations")));
    }
    for (std::size_t i = 0; i < results.size(); ++i) {
      const bool shot = i < shots;
      const double value = results[i].values[s.value];
      auxiliaries::XMLWriter marker =
          chart::circle(x(results[i].epochs), y.scale(value), shot ? 4.5 : 2.5,
                        shot && i != kept ? "white" : s.colour, s.colour);
      marker.set("class", std::string(shot ? (i == kept ? "shot kept" : "shot") : "iteration"));
      const std::string what = shot ? "shot " + std::to_string(i + 1) + (i == kept ? " (kept)" : "")
                                    : "iteration " + std::to_string(i - shots + 1);
      chart::with_title(marker, what + ": " + std::to_string(results[i].epochs) + " epochs, " +
                                    s.name + " " + chart::number_text(value));
      panel.add_child(std::move(marker));
    }
  }
  return panel;
}

}  // namespace

const ModeHelp kPlotLearningCurvesHelp = {
    R"(Draws learning curves of a teach run as SVG.

Reads the result lines that teach printed on standard output and prints an
SVG picture: best MCC and ROC AUC in one panel, testing and training MSE in
the other, against epochs. Preparation shots are drawn apart from the
iterations, the kept shot filled. Without --preparation-shots, the leading
lines with the epoch count of the first line are taken as shots when there
are at least two of them.

)",
    {
        {"--input-teach-log", "FILE", "text", nullptr, "File of teach's result lines."},
        {"--preparation-shots", "COUNT", "unsigned integer", "from the epochs",
         "The --preparation-shots value of the teach run (0: none)."},
        {"--width", "PIXELS", "unsigned integer", "900", "Width of the picture; at least 480."},
        {"--height", "PIXELS", "unsigned integer", "450", "Height of the picture; at least 240."},
    },
    R"(  # teach.log: the result lines of the teach example
  cpann plot-learning-curves --input-teach-log teach.log \
    --preparation-shots 2 > learning-curves.svg
)"};

void mode_plot_learning_curves(const auxiliaries::ProgramOptionsHandler& options) {
  const std::string log_file = options.argument<std::string>("--input-teach-log");
  const bool shots_given = options.contains_option("--preparation-shots");
  const std::uint32_t preparation_shots =
      shots_given ? options.argument<std::uint32_t>("--preparation-shots") : 0;
  const std::uint32_t width = declared_argument_at_least<std::uint32_t>(
      options, kPlotLearningCurvesHelp, "--width", kMinimumWidth);
  const std::uint32_t height = declared_argument_at_least<std::uint32_t>(
      options, kPlotLearningCurvesHelp, "--height", kMinimumHeight);

  const std::vector<ResultLine> results = read_result_lines(log_file);
  const std::size_t shots = count_shots(results, shots_given, preparation_shots, log_file);

  auxiliaries::XMLWriter svg = chart::document(width, height);
  svg.add_child(chart::text(width / 2.0, 20, run_description(results, shots), "middle")
                    .set("class", std::string("counts")));
  const double panel_width = width / 2.0;
  svg.add_child(series_panel(
      results, shots, {{kBestMCC, "best MCC", "#1f77b4"}, {kROCAUC, "ROC AUC", "#ff7f0e"}},
      "classification", "Testing data: best MCC and ROC AUC", 0, 1, 0, panel_width, height));
  svg.add_child(series_panel(
      results, shots,
      {{kTestingMSE, "testing MSE", "#2ca02c"}, {kTrainingMSE, "training MSE", "#d62728"}}, "error",
      "Mean squared error", 0, 0, panel_width, panel_width, height));
  svg.write(std::cout);
}
