// Baseline of teach: the raw training loop of one network with the fixed configuration, RUNS
// runs of EPOCHS epochs, each followed by one test on the testing and one on the teaching data.
// Prints the errors after every run.
// Usage: baseline-fann-train TEACHING TESTING HIDDEN RUNS EPOCHS
#include <floatfann.h>

#include <cstdio>
#include <cstdlib>

#include "baseline_support.h"
#include "network/training_configuration.h"

int main(int argc, char** argv) {
  if (argc != 6) baseline::fail("usage: baseline-fann-train TEACHING TESTING HIDDEN RUNS EPOCHS");
  const unsigned hidden = static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10));
  const unsigned runs = static_cast<unsigned>(std::strtoul(argv[4], nullptr, 10));
  const unsigned epochs = static_cast<unsigned>(std::strtoul(argv[5], nullptr, 10));

  struct fann_train_data* teaching = fann_read_train_from_file(argv[1]);
  struct fann_train_data* testing = fann_read_train_from_file(argv[2]);
  if (teaching == nullptr || testing == nullptr) baseline::fail("bad data");

  struct fann* network = fann_create_standard(3, fann_num_input_train_data(teaching), hidden,
                                              fann_num_output_train_data(teaching));
  set_training_configuration(network);

  for (unsigned run = 1; run <= runs; ++run) {
    fann_train_on_data(network, teaching, epochs, 0, 0.01f);
    fann_test_data(network, testing);
    const double testing_mse = fann_get_MSE(network);
    const unsigned testing_bitfails = fann_get_bit_fail(network);
    fann_test_data(network, teaching);
    std::printf("%u testing_MSE %g testing_bitfails %u training_MSE %g training_bitfails %u\n",
                run * epochs, testing_mse, testing_bitfails, static_cast<double>(fann_get_MSE(network)),
                fann_get_bit_fail(network));
  }

  fann_destroy(network);
  fann_destroy_train(testing);
  fann_destroy_train(teaching);
  return 0;
}
