// Baseline of evaluate-data: one fann_run per code, written at once as "code score" lines, or
// "word word score" lines for annotated records.
// Usage: baseline-fann-run NETWORK [annotated]
#include <floatfann.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "baseline_support.h"

namespace {

// Bit i of the code becomes input i, 1 when set and -1 when clear: code 5 gives 1 at inputs 0 and
// 2 and -1 at the other 47.
float score(struct fann* network, std::uint64_t code) {
  fann_type input[49];
  for (unsigned i = 0; i < 49; ++i) input[i] = ((code >> i) & 1) != 0 ? 1.0f : -1.0f;
  // The returned array belongs to the network and the next run overwrites it, so the score is
  // copied out at once.
  return fann_run(network, input)[0];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3 || (argc == 3 && std::strcmp(argv[2], "annotated") != 0)) {
    baseline::fail("usage: baseline-fann-run NETWORK [annotated]");
  }
  struct fann* network = fann_create_from_file(argv[1]);
  // fann_run reads as many inputs as the network declares, so a network of another size would not
  // match the 49 values filled in by score.
  if (network == nullptr || fann_get_num_input(network) != 49) baseline::fail("bad network");

  baseline::BlockReader input;
  baseline::BlockWriter output;
  std::uint64_t code = 0;
  if (argc == 2) {
    while (input.next_number(code)) {
      if (code == 0) continue;
      output.number(code);
      output.character(' ');
      output.general(score(network, code));
      output.character('\n');
    }
  } else {
    std::string first;
    std::string second;
    // A record cut short ends the loop before anything of it is written.
    while (input.next_word(first) && input.next_word(second) && input.next_number(code)) {
      output.text(first);
      output.character(' ');
      output.text(second);
      output.character(' ');
      output.general(score(network, code));
      output.character('\n');
    }
  }
  output.flush();
  fann_destroy(network);
  return 0;
}
