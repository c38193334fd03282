// mode_fit_residue_terms.cpp: learns the residue terms from the native chains of a backbone
// database and writes them, with their weights and their calibration, as a residue-terms file.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "auxiliaries/ProgramOptionsHandler.h"
#include "io/output_file.h"
#include "modes.h"
#include "io/number_text.h"
#include "terms/backbone_database.h"
#include "terms/residue_terms.h"
#include "terms/terms_file.h"

namespace {

// The residues of a database chain as the terms see them; fails for a damaged chain, one of no
// residues or with a residue whose N, CA and C do not make a frame (at one point or on one line).
std::vector<terms::TermResidue> term_residues(const terms::DatabaseChain& chain,
                                              const std::string& database) {
  // Builds the exception without throwing it, so each check below stays a single throw. The
  // message ends in a ready '--leave-out' argument: it uses the same full_name() that the mode
  // compares with the left-out names, so the suggested option does skip this chain.
  const auto damaged = [&](const std::string& what) {
    return std::runtime_error("Chain " + chain.full_name() + " of backbone database '" + database +
                              "' is damaged: " + what + "; leave it out with '--leave-out " +
                              chain.full_name() + "'.");
  };
  // An empty chain must stop here: the calibration divides by the chain's size and raises it to
  // the power -1/3, and a size of 0 would put infinities into both fits.
  if (chain.residues.empty()) throw damaged("it holds no residues");
  std::vector<terms::TermResidue> residues;
  residues.reserve(chain.residues.size());
  for (std::size_t i = 0; i < chain.residues.size(); ++i) {
    if (!terms::has_frame(chain.residues[i])) {
      // The message counts residues from 1, while i and the position below count from 0: i = 4 is
      // reported as residue 5.
      throw damaged("the N, CA and C atoms of its residue " + std::to_string(i + 1) +
                    " lie at one point or on one line");
    }
    terms::TermResidue r;
    // Letters and residues are read in step, so the chain must bring one letter for each residue.
    r.type = terms::type_of_letter(chain.sequence[i]);
    r.backbone = chain.residues[i];
    // The position is the index in the chain, so neighbours in the result differ by exactly 1, and
    // a gap in the residues of the original structure does not show here.
    r.position = static_cast<std::int64_t>(i);
    residues.push_back(r);
  }
  return residues;
}

// The chain names of a comma-separated list such as "1ABC_A,2XYZ_B".
std::set<std::string> chain_list(const std::string& text) {
  // A name given twice counts once, and the set's sorted order is also the order in which the
  // terms file's comment lists the names.
  std::set<std::string> names;
  std::size_t start = 0;
  // The test is <= so that an empty piece after a trailing comma is still seen: "1ABC_A," has size
  // 7, the second round starts at 7, finds an empty name and refuses it. A text that is empty as a
  // whole means no names and skips the loop.
  while (start <= text.size() && !text.empty()) {
    // After the last comma find gives npos; the minimum turns it into the text's size, so the last
    // name ends there and start then moves past the end, which stops the loop.
    const std::size_t comma = std::min(text.find(',', start), text.size());
    const std::string name = text.substr(start, comma - start);
    // This tests the form alone. Whether such a chain exists is known after the first pass over
    // the database, where the mode checks it.
    if (name.empty() || name.find('_') == std::string::npos) {
      throw std::runtime_error("Option '--leave-out' names chains as PDB id, '_' and chain name, "
                               "separated by commas; '" + name + "' is none.");
    }
    names.insert(name);
    start = comma + 1;
  }
  return names;
}

// The typed orientation table's file beside the terms file at path: the terms file's name without
// its extension, then ".typed-orientation.bin", in the same folder.
std::string typed_table_path(const std::string& path) {
  // For "out/terms.v2.txt" the folder is "out/" and the name "terms.v2.txt", which is cut at its
  // last dot to "terms.v2", so the result is "out/terms.v2.typed-orientation.bin".
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  // A dot in first place starts a hidden file's name, not an extension: ".terms" stays whole,
  // where cutting at that dot would leave nothing.
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  // A path that ends in '/' leaves an empty name. The name ".." has already been cut to "." by the
  // line above and is caught in that form.
  if (name.empty() || name == "." || name == "..") {
    throw std::runtime_error("Option '--output-file' must name a file, not a folder.");
  }
  return folder + name + ".typed-orientation.bin";
}

// The four weights of a list "P,B,O,T": numbers not below 0, at least one above 0.
terms::TermWeights weight_list(const std::string& text) {
  std::vector<double> values;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t comma = std::min(text.find(',', start), text.size());
    double value = 0;
    // One bad piece empties the list and ends the loop, so the size test below reports each kind
    // of mistake with one message: "1,-1,0,0" stops at its second piece and arrives there with no
    // values.
    if (!parse_finite(std::string_view(text).substr(start, comma - start), value) || value < 0) {
      values.clear();
      break;
    }
    values.push_back(value);
    start = comma + 1;
  }
  // The count is tested first, so the four values are added only when there are exactly four.
  if (values.size() != 4 || values[0] + values[1] + values[2] + values[3] <= 0) {
    throw std::runtime_error("Option '--residue-weights' takes four numbers not below 0, at least "
                             "one above 0, separated by commas; '" + text + "' is none.");
  }
  return {values[0], values[1], values[2], values[3]};
}

// Least squares of y = a + b x; returns {a, b}.
std::pair<double, double> straight_line(const std::vector<double>& x, const std::vector<double>& y) {
  // Solves the normal equations from running sums. For x = 1, 2 and y = 3, 5 the sums are sx = 3,
  // sy = 8, sxx = 5, sxy = 13, so det = 10 - 9 = 1, b = 26 - 24 = 2 and a = (8 - 6) / 2 = 1. The
  // caller must pass at least one point, as the results are divided by n.
  const double n = static_cast<double>(x.size());
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    sx += x[i];
    sy += y[i];
    sxx += x[i] * x[i];
    sxy += x[i] * y[i];
  }
  const double det = n * sxx - sx * sx;
  // When all x are equal, as with a single chain, no slope can be told and the flat line through
  // the mean of y is returned. The negated test also takes this way out when det is not a number.
  if (!(det > 0)) return {sy / n, 0.0};
  const double b = (n * sxy - sx * sy) / det;
  return {(sy - b * sx) / n, b};
}

}  // namespace

// The mode hands this table to declared_argument for most options, so the default texts here
// matter to its results. The default of --residue-weights is words, not a value: the mode works
// that one out itself.
const ModeHelp kFitResidueTermsHelp = {
    R"(Learns the residue terms from native protein chains.

Reads a backbone database (the structure_db.dat of the ProMod3 data package:
culled experimental chains with sequences and N, CA, C, O coordinates),
counts over its chains (but those left out) the beta-carbon distances of
residue pairs by type, the burial of each residue type, the orientation
of the backbones of residues near each other, and the same orientation by
the types of both residues (the typed orientation term), turns the counts
into potentials, and fits on the same chains the mean and spread of the
energy of natives by size and the distribution of the smoothed residue
energies that the z-score and the residue score of score-structures are
read against. Writes them with the weights as a residue-terms file, and
the typed orientation table beside it (the file's name without its
extension, then .typed-orientation.bin; 21,772,800 bytes), which the
residue-terms file names with its checksum. A chain of no residues, or
with a residue whose N, CA and C lie at one point or on one line, is
refused as damaged (leave it out with --leave-out); weights so large that
the energies leave the range of numbers are refused.

)",
    {
        {"--structure-db", "FILE", "text", nullptr, "Backbone database to learn from."},
        {"--output-file", "FILE", "text", nullptr, "Residue-terms file to write."},
        {"--leave-out", "NAMES", "text", "empty",
         "Chains not to learn from, as PDB id, '_' and chain name, separated by\n"
         "commas (1ABC_A,2XYZ_B)."},
        {"--every", "N", "unsigned integer", "1",
         "Learn from every Nth chain of the database only."},
        {"--pair-weight", "W", "number", "1", "Weight of the pair term."},
        {"--burial-weight", "W", "number", "1", "Weight of the burial term."},
        {"--orientation-weight", "W", "number", "1", "Weight of the orientation term."},
        {"--typed-weight", "W", "number", "1", "Weight of the typed orientation term."},
        {"--residue-weights", "P,B,O,T", "text", "the weights",
         "Weights of the pair, burial, orientation and typed orientation terms in\n"
         "the residue energies that the residue score smooths."},
        {"--typed-shrinkage", "K", "number", "100",
         "Count that pulls thinly counted cells of the typed orientation term\n"
         "towards the energy 0."},
    },
    R"(  # db.dat: a backbone database of one chain of two glycines, byte by byte
  {
    printf '\322\004\000\000\002\000\000\000\004\000\000\000\004\000\000\000'
    printf '\002\000\000\000\010\000\000\000\002\000\000\000\006\000\000\000'
    printf '\130\000\000\000\050\000\000\000\030\000\000\000\006\000\000\000'
    printf '\004\000\000\000\001\000\000\000\000\000\200\077\001\001\000\001'
    printf '\000\000\000\000\000\000\000\001\000\377\377\377\377\001\000\000'
    printf '\000\000\000\000\000\004\000\000\000\071\130\131\132\001\000\000'
    printf '\000\101\000\000\000\000\002\000\001\000\000\000\000\000\000\000'
    printf '\000\000\000\000\000\000\002\000\000\000\000\000\000\000\107\107'
    printf '\002\000\000\000\000\000\000\000\000\000\000\000\000\000\222\000'
    printf '\000\000\000\000\310\000\214\000\000\000\202\000\360\000\000\000'
    printf '\112\001\226\000\000\000\220\001\030\001\000\000\046\002\004\001'
    printf '\000\000\142\002\240\000\000\000'
  } > db.dat
  cpann fit-residue-terms --structure-db db.dat --output-file terms.txt
)"};

// Reads the database twice. The first pass counts the chosen chains and turns the counts into
// potentials; the second computes the energies of the same chains with those potentials and fits
// the calibration to them. Between the passes no chain is kept, only sums and, from the second, a
// few numbers per chain and the smoothed energies. Both output files are opened after all
// computing and checking is done.
void mode_fit_residue_terms(const auxiliaries::ProgramOptionsHandler& options) {
  const ModeHelp& help = kFitResidueTermsHelp;
  const std::string database = options.argument<std::string>("--structure-db");
  const std::string output = options.argument<std::string>("--output-file");
  const std::set<std::string> left_out =
      chain_list(declared_argument<std::string>(options, help, "--leave-out"));
  // At least 1, because chosen takes the chain's index modulo this number.
  const std::uint32_t every = declared_argument_at_least<std::uint32_t>(options, help, "--every", 1);
  terms::TermWeights weights;
  weights.pair = declared_argument<double>(options, help, "--pair-weight");
  weights.burial = declared_argument<double>(options, help, "--burial-weight");
  weights.orientation = declared_argument<double>(options, help, "--orientation-weight");
  weights.typed = declared_argument<double>(options, help, "--typed-weight");
  for (const double w : {weights.pair, weights.burial, weights.orientation, weights.typed}) {
    // The comparison is negated so that a value that is not a number fails it too.
    if (!(w >= 0) || !std::isfinite(w)) {
      throw std::runtime_error("The weights of the terms must be numbers not below 0.");
    }
  }
  const double shrinkage = declared_argument<double>(options, help, "--typed-shrinkage");
  if (!(shrinkage > 0) || !std::isfinite(shrinkage)) {
    throw std::runtime_error("Option '--typed-shrinkage' must be a number above 0.");
  }
  if (weights.pair + weights.burial + weights.orientation + weights.typed <= 0) {
    throw std::runtime_error("At least one weight of the terms must be above 0.");
  }
  // Without the option the residue energies use the same weights as the terms. The help's default
  // for it is a phrase that weight_list could not read, so the option's presence is tested instead
  // of asking for a declared value.
  const terms::TermWeights residue_weights =
      options.contains_option("--residue-weights")
          ? weight_list(options.argument<std::string>("--residue-weights"))
          : weights;

  // First pass: the counts.
  terms::TermCounts counts;
  // Number of the next chain in the database, counting the chains that are not used. Both passes
  // go through chosen and share it.
  std::size_t index = 0;
  std::size_t used = 0;
  std::size_t residues = 0;
  std::set<std::string> found;
  // Decides whether a chain is learned from, and notes which left-out names occur. It must be
  // called exactly once per chain and in file order, since each call advances index. With every =
  // 3 it takes chains 0, 3, 6 and so on.
  const auto chosen = [&](const terms::DatabaseChain& chain) {
    // The increment stands before the &&, so a left-out chain uses up its number as well: leaving
    // out chain 0 does not move the choice on to chain 1.
    const bool take = index++ % every == 0 && !left_out.count(chain.full_name());
    // Noted even when --every skips the chain, so a correct name is not later reported as absent.
    if (left_out.count(chain.full_name())) found.insert(chain.full_name());
    return take;
  };
  terms::read_backbone_database(database, [&](const terms::DatabaseChain& chain) {
    // Chains that are not chosen return before term_residues, so a damaged chain that is left out
    // cannot stop the run.
    if (!chosen(chain)) return;
    const std::vector<terms::TermResidue> rs = term_residues(chain, database);
    counts.add(rs);
    ++used;
    residues += rs.size();
  });
  // This has to wait for the end of the pass, when found is complete. A misspelt name is an error
  // here, because otherwise the chain it meant would be learned from unnoticed.
  for (const std::string& name : left_out) {
    if (!found.count(name)) {
      throw std::runtime_error("Chain '" + name + "' of '--leave-out' is not in backbone database '" +
                               database + "'.");
    }
  }
  // The fits and the quantiles below need at least one chain: they divide by the number of chains
  // and take the last index of the smoothed energies.
  if (used == 0) throw std::runtime_error("No chain of '" + database + "' is left to learn from.");
  terms::TermTables tables = terms::potentials(counts);
  tables.typed = std::make_shared<terms::TypedTable>(terms::typed_potentials(counts.typed, shrinkage));
  // The counts are spent once both kinds of potentials exist; an empty object replaces them so
  // their memory is not held through the second pass.
  counts = terms::TermCounts();
  // The weights must be in the tables before the second pass, which takes the energies from these
  // tables.
  tables.weights = weights;
  tables.residue_weights = residue_weights;

  // Second pass: the energies of the same chains, for the calibration.
  std::vector<double> inverse_cube_roots;
  std::vector<double> negated;
  std::vector<double> sizes;
  std::vector<double> smoothed;
  smoothed.reserve(residues);
  // Without this reset the second pass could choose other chains. With three chains and every = 2
  // the first pass takes chains 0 and 2; going on from index 3, the second would take chain 1
  // alone.
  index = 0;
  terms::read_backbone_database(database, [&](const terms::DatabaseChain& chain) {
    if (!chosen(chain)) return;
    const std::vector<terms::TermResidue> rs = term_residues(chain, database);
    const terms::ResidueEnergies e = terms::residue_energies(tables, rs);
    const terms::StructureTerms t = terms::structure_terms(tables, e);
    const double n = static_cast<double>(rs.size());
    sizes.push_back(n);
    // The mean energy is fitted against size to the power -1/3, so a chain of 125 residues enters
    // at x = 0.2.
    inverse_cube_roots.push_back(std::pow(n, -1.0 / 3.0));
    // The sign is turned, so the fitted mean is that of the negated energy and a lower energy
    // counts as a higher value.
    negated.push_back(-t.energy);
    const std::vector<double> s = terms::smoothed_energies(rs, e.local);
    smoothed.insert(smoothed.end(), s.begin(), s.end());
  });
  // The first fit gives the expected negated energy of a native as intercept + slope *
  // size^(-1/3).
  const auto [intercept, slope] = straight_line(inverse_cube_roots, negated);
  tables.calibration.mean_intercept = intercept;
  tables.calibration.mean_slope = slope;
  std::vector<double> inverse_sizes;
  std::vector<double> squared_residuals;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    // What the first fit leaves over is squared and fitted against 1 / size below, which gives a
    // variance that depends on the size.
    const double r = negated[i] - (intercept + slope * inverse_cube_roots[i]);
    inverse_sizes.push_back(1.0 / sizes[i]);
    squared_residuals.push_back(r * r);
  }
  auto [constant, per_inverse] = straight_line(inverse_sizes, squared_residuals);
  // A falling line would give small structures less variance than large ones and could cross below
  // 0 near 1 / size = 1. The slope is then set to 0 and the constant becomes the plain mean of the
  // squared residuals, the best flat line.
  if (per_inverse < 0) {
    per_inverse = 0;
    constant = 0;
    for (const double r2 : squared_residuals) constant += r2;
    constant /= static_cast<double>(squared_residuals.size());
  }
  // The floor keeps the variance above 0 for any size, as the other part is not negative. It is
  // reached with a single chain: the first fit passes through its one point, the residual is 0 and
  // so is the constant.
  tables.calibration.variance_constant = std::max(constant, 1e-6);
  tables.calibration.variance_per_inverse_residues = per_inverse;
  // The quantiles are read by position, so the energies must be in rising order first.
  std::sort(smoothed.begin(), smoothed.end());
  for (int k = 0; k < terms::kScoreQuantiles; ++k) {
    // Spreads the quantiles evenly over the sorted energies: k = 0 takes the smallest, the last k
    // the largest, and with 11 energies the middle of the range is place 5. Places between two
    // energies are rounded to the nearer one, and with few energies neighbouring quantiles may
    // repeat a value.
    const double place =
        static_cast<double>(k) / (terms::kScoreQuantiles - 1) * static_cast<double>(smoothed.size() - 1);
    tables.calibration.residue_quantiles[k] = smoothed[static_cast<std::size_t>(std::llround(place))];
  }

  std::string left;
  for (const std::string& name : left_out) left += (left.empty() ? "" : ",") + name;
  const std::vector<std::string> comment = {
      "cpann fit-residue-terms: " + std::to_string(used) + (used == 1 ? " chain, " : " chains, ") +
          std::to_string(residues) + " residues" +
          (every > 1 ? " (one chain in " + std::to_string(every) + ")" : std::string()),
      "left out: " + (left.empty() ? std::string("none") : left)};
  // Tested before either file is opened, so refused weights leave existing output files as they
  // were.
  if (!terms::all_finite(tables)) {
    throw std::runtime_error("The weights of the terms are too large: the energies they give are "
                             "beyond the range of numbers.");
  }
  // The typed orientation table goes beside the terms file, named after it.
  const std::string typed_path = typed_table_path(output);
  // The terms file names the table without its folder. For a path with no slash rfind gives npos,
  // and adding 1 wraps it to 0, so the whole path is taken.
  const std::string typed_name = typed_path.substr(typed_path.rfind('/') + 1);
  // The calibration's values are read back as the file gives them.
  const std::string text = terms::terms_file_text(tables, comment, typed_name);
  // The table is written and closed before the terms file that names it is opened, so an exception
  // on the way leaves the terms file untouched.
  OutputFile table_file(typed_path);
  // The number of cells serves as the number of bytes, which holds only while a cell is one byte
  // wide.
  table_file.stream().write(reinterpret_cast<const char*>(tables.typed->data()),
                            static_cast<std::streamsize>(terms::kTypedCells));
  table_file.close();
  OutputFile file(output);
  file.stream() << text;
  file.close();
}
