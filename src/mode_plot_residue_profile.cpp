// mode_plot_residue_profile.cpp: draws a residue-score file of interpret-raw-scores (lines
// "<descriptor> <count>") as one SVG picture: a bar per residue along each chain, the chains one
// above the other on one count scale; or, with a file of residue scores from 0 to 100, those
// scores, those below 50 in another colour.
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <string>

#include "auxiliaries/ProgramOptionsHandler.h"
#include "charts/residue_profile.h"
#include "io/text_lines.h"
#include "modes.h"

// The mode below passes its defaults, 900 and 180, to argument_at_least itself instead of taking
// them from this table, so a changed default has to be changed in both places. The least values
// named in the texts likewise have to agree with kMinimumWidth and kMinimumChainHeight.
const ModeHelp kPlotResidueProfileHelp = {
    R"(Draws the residue profile of a structure as SVG.

Reads a residue-score file written by interpret-raw-scores (lines of a
residue descriptor and its count) and prints an SVG picture: one bar per
residue along each chain, chains one above the other on one scale, and
residues without hits left as gaps in the numbering. With a file of residue
scores from 0 to 100 (lines of a residue descriptor and its score), the bars
are those scores, for every residue of that file, and residues scoring below
50 are drawn in red.

)",
    {
        {"--input-residue-scores", "FILE", "text", nullptr, "The residue-score file."},
        {"--input-residue-score-values", "FILE", "text", "",
         "File of residue scores from 0 to 100 to draw as the bars."},
        {"--width", "PIXELS", "unsigned integer", "900", "Width of the picture; at least 240."},
        {"--chain-height", "PIXELS", "unsigned integer", "180",
         "Height of the row of one chain; at least 100."},
    },
    R"(  # residues.txt: written by the interpret-raw-scores example
  cpann plot-residue-profile --input-residue-scores residues.txt \
    > residue-profile.svg
)"};

void mode_plot_residue_profile(const auxiliaries::ProgramOptionsHandler& options) {
  const std::string scores_file = options.argument<std::string>("--input-residue-scores");
  const std::uint32_t width =
      options.argument_at_least<std::uint32_t>("--width", 900, residue_profile::kMinimumWidth);
  const std::uint32_t row_height = options.argument_at_least<std::uint32_t>(
      "--chain-height", 180, residue_profile::kMinimumChainHeight);
  const std::string values_file =
      options.argument_or<std::string>("--input-residue-score-values", "");
  // A missing option and an empty file name both end up as "" here, and both mean that the counts
  // are drawn.
  const bool values = !values_file.empty();

  // The last argument tells the reader which kind of number follows a descriptor: false for the
  // hit counts of this file, true for the scores of the values file below.
  const residue_profile::Chains hits =
      residue_profile::read_residue_score_lines(read_file_lines(scores_file), scores_file, false);
  // Stays 0 when the counts are drawn, since only with_hits is handed it. It has to be declared
  // before chains, whose initialiser passes it on.
  std::size_t hit_count = 0;
  const residue_profile::Chains chains =
      values ? residue_profile::with_hits(
                   hits,
                   residue_profile::read_residue_score_lines(read_file_lines(values_file),
                                                             values_file, true),
                   scores_file, values_file, hit_count)
             : hits;

  // Both input files have been read by now, so an exception while reading them leaves standard
  // output empty.
  residue_profile::residue_profile_svg(chains, values, hit_count, width, row_height)
      .write(std::cout);
}
