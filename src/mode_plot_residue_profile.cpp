// mode_plot_residue_profile.cpp: draws a residue-score file of interpret-raw-scores (lines
// "<descriptor> <count>") as one SVG picture: a bar per residue along each chain, the chains one
// above the other on one count scale.
#include <cstdint>
#include <iostream>
#include <string>

#include "auxiliaries/ProgramOptionsHandler.h"
#include "charts/residue_profile.h"
#include "io/text_lines.h"
#include "modes.h"

const ModeHelp kPlotResidueProfileHelp = {
    R"(Draws the residue profile of a structure as SVG.

Reads a residue-score file written by interpret-raw-scores (lines of a
residue descriptor and its count) and prints an SVG picture: one bar per
residue along each chain, chains one above the other on one scale, and
residues without hits left as gaps in the numbering.

)",
    {
        {"--input-residue-scores", "FILE", "text", nullptr, "The residue-score file."},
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

  const residue_profile::Chains chains =
      residue_profile::read_residue_score_lines(read_file_lines(scores_file), scores_file);

  residue_profile::residue_profile_svg(chains, width, row_height).write(std::cout);
}
