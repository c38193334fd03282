// Entry point: parses the command line, seeds the random generator, runs the mode that the first
// argument names and reports any failure as one line on standard error. It also prints the help
// texts and the version.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <ios>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "auxiliaries/ProgramOptionsHandler.h"
#include "modes.h"

namespace {

struct Mode {
  const char* name;
  void (*run)(const auxiliaries::ProgramOptionsHandler&);
  const ModeHelp* help;  // the form of a help text is described in modes.h
};

const Mode kModes[] = {
    {"prepare-teaching-data", mode_prepare_teaching_data, &kPrepareTeachingDataHelp},
    {"teach", mode_teach, &kTeachHelp},
    {"evaluate-data", mode_evaluate_data, &kEvaluateDataHelp},
    {"mutate-data", mode_mutate_data, &kMutateDataHelp},
    {"randomize-data", mode_randomize_data, &kRandomizeDataHelp},
    {"filter-data", mode_filter_data, &kFilterDataHelp},
    {"summarize-data", mode_summarize_data, &kSummarizeDataHelp},
    {"analyze-network", mode_analyze_network, &kAnalyzeNetworkHelp},
    {"interpret-raw-scores", mode_interpret_raw_scores, &kInterpretRawScoresHelp},
    {"draw-data", mode_draw_data, &kDrawDataHelp},
    {"encode-contacts", mode_encode_contacts, &kEncodeContactsHelp},
    {"plot-classification", mode_plot_classification, &kPlotClassificationHelp},
    {"plot-learning-curves", mode_plot_learning_curves, &kPlotLearningCurvesHelp},
    {"plot-residue-profile", mode_plot_residue_profile, &kPlotResidueProfileHelp},
    {"structure-contacts", mode_structure_contacts, &kStructureContactsHelp},
    {"score-structures", mode_score_structures, &kScoreStructuresHelp},
    {"fit-residue-terms", mode_fit_residue_terms, &kFitResidueTermsHelp},
    {"merge-scores", mode_merge_scores, &kMergeScoresHelp},
};

const Mode* find_mode(const std::string& name) {
  for (const Mode& mode : kModes) {
    if (name == mode.name) return &mode;
  }
  return nullptr;
}

const char kGeneralHelpStart[] =
    "Usage: cpann MODE [--option value]...\n"
    "Teaches small neural networks to tell observed contact patterns of molecular\n"
    "structures from mutated ones, and scores the contacts of a structure.\n"
    "\n"
    "Modes:\n";

const char kGeneralHelpEveryMode[] =
    "\n"
    "Option of every mode:\n";

const char kGeneralHelpEnd[] =
    "\n"
    "Pattern codes are read from standard input and written to standard output as\n"
    "text, one decimal code per line. A failure prints one line on standard error\n"
    "and exits with status 1.\n"
    "\n"
    "'cpann help MODE' or 'cpann MODE --help' prints the options of a mode and an\n"
    "example; 'cpann --version' prints the version.\n";

void write_general_help(std::ostream& output) {
  std::size_t width = 0;
  for (const Mode& mode : kModes) width = std::max(width, std::strlen(mode.name));
  output << kGeneralHelpStart;
  for (const Mode& mode : kModes) {
    const std::string_view description = mode.help->description;
    output << "  " << mode.name << std::string(width + 2 - std::strlen(mode.name), ' ')
           << description.substr(0, description.find('\n')) << '\n';
  }
  output << kGeneralHelpEveryMode;
  write_option_help(kRandomSeedOption, output);
  output << kGeneralHelpEnd;
}

void write_mode_help(const Mode& mode, std::ostream& output) {
  output << "Usage: cpann " << mode.name;
  if (mode.help->operands != nullptr) output << ' ' << mode.help->operands;
  output << " [--option value]...\n";
  write_mode_help_text(*mode.help, output);
}

void print_error_message(const std::string& command, const std::string& message) {
  // Standard error is tied to standard output, so writing the line first flushes standard output,
  // which may be the stream that failed: that flush, and the one at exit, must not throw again.
  std::cout.exceptions(std::ios::goodbit);
  if (!command.empty()) {
    std::cerr << "Command '" << command << "'" << " exit error: " << message << std::endl;
  } else {
    std::cerr << "Exit error: " << message << std::endl;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc >= 2 ? argv[1] : "";
  std::ios_base::sync_with_stdio(false);
  std::cin.exceptions(std::ios::badbit);
  std::cout.exceptions(std::ios::badbit);
  try {
    const auxiliaries::ProgramOptionsHandler options(argc, argv);
    // Help and the version come before the seed and the mode's own options are read, so that they
    // print even when those are missing or malformed.
    const Mode* selected = find_mode(command);
    if (command == "help" && argc >= 3) {
      const Mode* described = find_mode(argv[2]);
      if (described == nullptr) throw std::runtime_error("Invalid command.");
      write_mode_help(*described, std::cout);
    } else if (command == "help" || command == "--help") {
      write_general_help(std::cout);
    } else if (command == "--version") {
      std::cout << "cpann " << CPANN_VERSION << '\n';
    } else if (selected != nullptr && options.contains_option("--help")) {
      write_mode_help(*selected, std::cout);
    } else {
      if (selected != nullptr) {
        check_option_names(selected->name, *selected->help, options.option_names());
        check_option_values(selected->name, *selected->help, options.arguments());
      }
      const std::uint32_t seed = options.argument_or<std::uint32_t>(
          "--random-seed", declared_default<std::uint32_t>(kRandomSeedOption));
      srandom(seed);
      if (selected == nullptr) throw std::runtime_error("Invalid command.");
      selected->run(options);
    }
    std::cout.flush();
  } catch (const std::ios_base::failure& e) {
    // The streams throw on the bad bit with a message of the library's own.
    print_error_message(command, std::cout.bad()  ? "Could not write standard output."
                                 : std::cin.bad() ? "Could not read standard input."
                                                  : e.what());
    return 1;
  } catch (const std::exception& e) {
    print_error_message(command, e.what());
    return 1;
  } catch (...) {
    print_error_message(command, "Unknown exception caught.");
    return 1;
  }
  return 0;
}
