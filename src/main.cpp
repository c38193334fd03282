// Entry point: parses the command line, seeds the random generator, runs the mode that the first
// argument names and reports any failure as one line on standard error.
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <stdexcept>
#include <string>

#include "auxiliaries/ProgramOptionsHandler.h"
#include "modes.h"

namespace {

struct Mode {
  const char* name;
  void (*run)(const auxiliaries::ProgramOptionsHandler&);
};

const Mode kModes[] = {
    {"prepare-teaching-data", mode_prepare_teaching_data},
    {"teach", mode_teach},
    {"evaluate-data", mode_evaluate_data},
    {"mutate-data", mode_mutate_data},
    {"randomize-data", mode_randomize_data},
    {"filter-data", mode_filter_data},
    {"summarize-data", mode_summarize_data},
    {"analyze-network", mode_analyze_network},
    {"interpret-raw-scores", mode_interpret_raw_scores},
    {"draw-data", mode_draw_data},
    {"encode-contacts", mode_encode_contacts},
};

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
    const std::uint32_t seed = options.contains_option("--random-seed")
                                   ? options.argument<std::uint32_t>("--random-seed")
                                   : 1;
    srandom(seed);
    const Mode* selected = nullptr;
    for (const Mode& mode : kModes) {
      if (mode.run != nullptr && command == mode.name) {
        selected = &mode;
        break;
      }
    }
    if (selected == nullptr) throw std::runtime_error("Invalid command.");
    selected->run(options);
    std::cout.flush();
  } catch (const std::exception& e) {
    print_error_message(command, e.what());
    return 1;
  } catch (...) {
    print_error_message(command, "Unknown exception caught.");
    return 1;
  }
  return 0;
}
