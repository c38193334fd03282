// The residue profile of a structure: its residue-score lines (a descriptor and a count each)
// drawn as one SVG picture, a bar per residue along each chain, the chains one above the other on
// one count scale.
//
// Every residue number from the lowest to the highest of a chain has a place of the same width,
// so residues without hits show as gaps in the numbering; a residue with an insertion code gets a
// place of its own right after its number. Each descriptor must name a residue number, each
// residue (chain, number, insertion code) may appear once, and counts are not negative.
//
// With residue scores (lines "<descriptor> <score>", scores from 0 to 100), the bars are the
// scores of every residue on a scale of 0 to 100, those below 50 in another colour, and each
// residue's hits go into its bar's title.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "auxiliaries/ChainResidueAtomDescriptor.h"
#include "auxiliaries/XMLWriter.h"
#include "charts/svg_chart.h"
#include "io/text_lines.h"

namespace residue_profile {


using auxiliaries::ChainResidueAtomDescriptor;

inline constexpr std::uint32_t kMinimumWidth = 240;
inline constexpr std::uint32_t kMinimumChainHeight = 100;
inline constexpr double kTitleHeight = 40;

inline constexpr double kHighestResidueScore = 100;
// A residue score below it (fewer than half of the residue's contacts look right) is drawn red.
inline constexpr double kLowResidueScore = 50;
inline constexpr const char* kBarColour = "#1f77b4";
inline constexpr const char* kLowBarColour = "#d62728";

struct ResidueScore {
  ChainResidueAtomDescriptor descriptor;
  std::int32_t count = 0;
  double value = 0;  // the residue score, when the bars are residue scores

  bool operator<(const ResidueScore& other) const {
    return std::tie(descriptor.residue_number, descriptor.insertion_code) <
           std::tie(other.descriptor.residue_number, other.descriptor.insertion_code);
  }
};

// Chain name to its residues, each chain's residues ordered by number and insertion code.
using Chains = std::map<std::string, std::vector<ResidueScore>>;

// The residues by chain, each chain's residues ordered by number and insertion code; a residue
// given twice is an error that names the file.
inline Chains ordered_chains(std::vector<ResidueScore> all, const std::string& file_name) {
  Chains chains;
  for (ResidueScore& residue : all) {
    chains[residue.descriptor.chain_name].push_back(std::move(residue));
  }
  for (auto& [name, residues] : chains) {
    std::stable_sort(residues.begin(), residues.end());
    const auto twin = std::adjacent_find(
        residues.begin(), residues.end(),
        [](const ResidueScore& a, const ResidueScore& b) { return !(a < b) && !(b < a); });
    if (twin != residues.end()) {
      throw std::runtime_error("Residue '" + std::next(twin)->descriptor.str() +
                               "' appears twice in file '" + file_name + "'.");
    }
  }
  return chains;
}

// The residues of the lines of a residue-score file: hit counts, or with `values` residue scores
// from 0 to 100; file_name names the file in errors.
inline Chains read_residue_score_lines(const std::vector<std::string>& lines,
                                       const std::string& file_name, bool values) {
  std::vector<ResidueScore> residues;
  for (const std::string& line : lines) {
    const std::vector<std::string_view> words = split_words(line);
    if (words.empty()) continue;
    ResidueScore residue;
    const bool number_read =
        words.size() == 2 &&
        (values ? parse_finite(words[1], residue.value) && residue.value >= 0 &&
                      residue.value <= kHighestResidueScore
                : parse_integer(words[1], residue.count) && residue.count >= 0);
    if (!number_read ||
        !ChainResidueAtomDescriptor::from_str(std::string(words[0]), residue.descriptor).empty() ||
        residue.descriptor.residue_number == ChainResidueAtomDescriptor::kAbsentNumber) {
      throw line_error(line);
    }
    residues.push_back(std::move(residue));
  }
  return ordered_chains(std::move(residues), file_name);
}

// The places of one chain's residue numbers: one per number from the lowest to the highest, and
// one more right after a number for each of its residues with an insertion code.
class ChainPlaces {
 public:
  // residues: ordered, not empty.
  explicit ChainPlaces(const std::vector<ResidueScore>& residues)
      : first_(residues.front().descriptor.residue_number),
        last_(residues.back().descriptor.residue_number) {
    for (const ResidueScore& residue : residues) {
      if (!residue.descriptor.insertion_code.empty()) {
        inserted_.push_back(residue.descriptor.residue_number);
      }
    }
    count_ = std::int64_t{last_} - first_ + 1 + static_cast<std::int64_t>(inserted_.size());
  }

  std::int64_t count() const { return count_; }
  std::int32_t first_number() const { return first_; }
  std::int32_t last_number() const { return last_; }

  // The place of the residue of that number without insertion code.
  std::int64_t of_number(std::int32_t number) const {
    const auto before = std::lower_bound(inserted_.begin(), inserted_.end(), number);
    return std::int64_t{number} - first_ + (before - inserted_.begin());
  }

  // The place of a residue, `position` being its index in the chain's ordered residues.
  std::int64_t of_residue(const std::vector<ResidueScore>& residues, std::size_t position) const {
    const ChainResidueAtomDescriptor& descriptor = residues[position].descriptor;
    if (descriptor.insertion_code.empty()) return of_number(descriptor.residue_number);
    // Inserted residues of the same number sit after the plain one, in order.
    std::int64_t place = of_number(descriptor.residue_number) + 1;
    for (std::size_t i = position; i > 0; --i) {
      const ChainResidueAtomDescriptor& earlier = residues[i - 1].descriptor;
      if (earlier.residue_number != descriptor.residue_number) break;
      if (!earlier.insertion_code.empty()) ++place;
    }
    return place;
  }

 private:
  std::int32_t first_;
  std::int32_t last_;
  std::vector<std::int32_t> inserted_;  // residue numbers of inserted residues, ascending
  std::int64_t count_ = 0;
};

// A residue as a bar's title names it: chain, number with insertion code, and name, by spaces.
inline std::string bar_name(const ChainResidueAtomDescriptor& descriptor) {
  std::string name = descriptor.chain_name;
  if (!name.empty()) name += ' ';
  name += std::to_string(descriptor.residue_number) + descriptor.insertion_code;
  if (!descriptor.residue_name.empty()) name += ' ' + descriptor.residue_name;
  return name;
}

// The row of one chain, its top edge at y0.
inline auxiliaries::XMLWriter chain_row(const std::string& chain_name,
                                 const std::vector<ResidueScore>& residues, std::size_t index,
                                 double y0, double width, double row_height,
                                 const chart::Scale& counts,
                                 const std::vector<double>& count_ticks, bool values) {
  const ChainPlaces places(residues);
  const chart::Scale x{0, static_cast<double>(places.count()), 64, width - 20};
  const chart::Scale y{counts.domain_low, counts.domain_high, y0 + row_height - 48, y0 + 28};

  auxiliaries::XMLWriter row = chart::group("chain-" + std::to_string(index + 1));
  const std::string label = chain_name.empty() ? "Chain without name" : "Chain " + chain_name;
  row.add_child(chart::text(64, y0 + 18,
                            label + ", " + std::to_string(residues.size()) +
                                (residues.size() == 1 ? " residue" : " residues") +
                                (values ? "" : " with hits"))
                    .set("class", std::string("chain"))
                    .set("font-weight", std::string("bold")));

  const double span = static_cast<double>(places.last_number()) - places.first_number();
  const double step = std::max(1.0, chart::tick_step(std::max(span, 1.0), 10));
  std::vector<chart::Tick> number_ticks;
  for (const double number :
       chart::tick_values(places.first_number(), places.last_number(), step)) {
    const double place = static_cast<double>(places.of_number(static_cast<std::int32_t>(number)));
    number_ticks.emplace_back(place + 0.5, chart::number_text(number));
  }
  chart::add_axes(row, x, y, number_ticks, chart::labelled(count_ticks), "Residue number",
                  values ? "Residue score" : "Hits");

  // The bars: a vertical line each, as wide as four fifths of a residue's place, in the colour of
  // their group unless they score low, their ends to a hundredth of a pixel; each one's title
  // names its residue. The group is written on one line: a long chain has thousands of bars.
  const auto pixels = [](double value) { return std::round(value * 100) / 100 + 0.0; };
  const double place_width = x(1) - x(0);
  auxiliaries::XMLWriter bars = chart::group("bars-" + std::to_string(index + 1));
  bars.one_line = true;
  bars.set("class", std::string("bars"))
      .set("stroke", std::string(kBarColour))
      .set("stroke-width", chart::number_text(pixels(0.8 * place_width)));
  const std::string base = chart::number_text(pixels(y(0)));
  for (std::size_t i = 0; i < residues.size(); ++i) {
    const ResidueScore& residue = residues[i];
    const double place = static_cast<double>(places.of_residue(residues, i));
    const double height = values ? residue.value : residue.count;
    auxiliaries::XMLWriter bar("path");
    bar.attributes["d"] = "M" + chart::number_text(pixels(x(place) + 0.5 * place_width)) + " " +
                          base + "V" + chart::number_text(pixels(y(height)));
    if (values && residue.value < kLowResidueScore) {
      bar.attributes["stroke"] = kLowBarColour;
    }
    std::string title = bar_name(residue.descriptor) + ": ";
    if (values) title += "score " + chart::number_text(residue.value) + ", ";
    title += std::to_string(residue.count) + " hits";
    chart::with_title(bar, title);
    bars.add_child(std::move(bar));
  }
  row.add_child(std::move(bars));
  return row;
}

// The residue scores with each residue's hits taken to it; every residue with hits must have a
// score (the file names name both files in the error). hit_count is the number of residues with
// hits.
inline Chains with_hits(const Chains& hits, Chains chains, const std::string& scores_file,
                        const std::string& values_file, std::size_t& hit_count) {
  hit_count = 0;
  for (const auto& [name, hit_residues] : hits) {
    for (const ResidueScore& hit : hit_residues) {
      std::vector<ResidueScore>& residues = chains[name];
      const auto found = std::lower_bound(residues.begin(), residues.end(), hit);
      if (found == residues.end() || hit < *found) {
        throw std::runtime_error("Residue '" + hit.descriptor.str() + "' of file '" +
                                 scores_file + "' has no score in file '" + values_file + "'.");
      }
      found->count = hit.count;
      ++hit_count;
    }
  }
  return chains;
}

// The picture of the chains' residues (with `values`, their scores, hit_count of them with hits),
// width pixels wide and row_height pixels per chain.
inline auxiliaries::XMLWriter residue_profile_svg(const Chains& chains, bool values,
                                                  std::size_t hit_count, std::uint32_t width,
                                                  std::uint32_t row_height) {
  std::size_t residue_count = 0;
  std::int32_t max_count = 0;
  for (const auto& [name, residues] : chains) {
    residue_count += residues.size();
    for (const ResidueScore& residue : residues) max_count = std::max(max_count, residue.count);
  }
  const double highest = values ? kHighestResidueScore : std::max(max_count, 1);
  const double count_step = values ? 25.0 : std::max(1.0, chart::tick_step(highest, 4));
  const double count_end = chart::round_up_to_step(highest, count_step);
  const chart::Scale counts{0, count_end, 0, 0};
  const std::vector<double> count_ticks = chart::tick_values(0, count_end, count_step);

  const double height = kTitleHeight + (chains.empty() ? 20.0 : 1.0 * row_height * chains.size());
  auxiliaries::XMLWriter svg = chart::document(width, height);
  std::string title = "Residue profile: ";
  if (values) {
    title += std::to_string(residue_count) + (residue_count == 1 ? " residue" : " residues") +
             " in " + std::to_string(chains.size()) + (chains.size() == 1 ? " chain" : " chains") +
             ", " + std::to_string(hit_count) + " with hits";
  } else if (chains.empty()) {
    title += "no residue has hits";
  } else {
    title += std::to_string(residue_count) + (residue_count == 1 ? " residue" : " residues") +
             " with hits in " + std::to_string(chains.size()) +
             (chains.size() == 1 ? " chain" : " chains");
  }
  svg.add_child(chart::text(width / 2.0, 24, title, "middle", 15)
                    .set("class", std::string("title"))
                    .set("font-weight", std::string("bold")));
  std::size_t index = 0;
  for (const auto& [name, residues] : chains) {
    svg.add_child(chain_row(name, residues, index, kTitleHeight + 1.0 * row_height * index, width,
                            row_height, counts, count_ticks, values));
    ++index;
  }
  return svg;
}

}  // namespace residue_profile
