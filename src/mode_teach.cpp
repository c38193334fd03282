// mode_teach.cpp: trains a network on a teaching-data file, measures it after every run and saves
// it with its reports.
#include <fcntl.h>
#include <floatfann.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "auxiliaries/ProgramOptionsHandler.h"
#include "io/output_file.h"
#include "modes.h"
#include "network/classification_measures.h"
#include "network/classification_test_data.h"
#include "network/library_file_name.h"
#include "network/network_file.h"
#include "network/training_configuration.h"

namespace {

using TrainingData = std::unique_ptr<struct fann_train_data, decltype(&fann_destroy_train)>;

// A network with its total training epochs and one result per evaluation, oldest first.
struct TeachingBundle {
  struct Result {
    std::uint32_t epochs = 0;
    double testing_MSE = 0;
    double testing_bitfails = 0;
    double training_MSE = 0;
    double training_bitfails = 0;
    ClassificationEvaluation classification;
  };

  NetworkHandle network{nullptr, fann_destroy};
  std::uint32_t epochs = 0;
  std::vector<Result> results;
};

// A directory is refused before the library tries to read it, which would add its own message
// naming the descriptor instead of the file.
TrainingData read_training_data(const std::string& name) {
  const FileDescriptor file = FileDescriptor::open_for_reading(name);
  struct stat status {};
  const bool readable =
      file.is_open() && ::fstat(file.descriptor(), &status) == 0 && !S_ISDIR(status.st_mode);
  if (readable) check_teaching_data_file(library_file_name(file), name);
  TrainingData data(readable ? fann_read_train_from_file(library_file_name(file).c_str()) : nullptr,
                    fann_destroy_train);
  if (data == nullptr) throw std::runtime_error("Could not read data file '" + name + "'.");
  return data;
}

// Synced to the disk before it takes its name: a network costs a training run to make again.
void save_network(struct fann* network, const std::string& name) {
  const std::string text = network_file_text(network, name);
  OutputFile file(name, OutputFile::Durability::kSynced);
  file.stream().write(text.data(), static_cast<std::streamsize>(text.size()));
  file.close();
}

std::string count_text(unsigned count, const std::string& noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

std::string shape_text(unsigned inputs, unsigned outputs) {
  return count_text(inputs, "input") + " and " + count_text(outputs, "output");
}

// Creates a network with the system's fixed training configuration.
NetworkHandle create_ann(std::uint32_t inputs, std::uint32_t outputs,
                         const std::vector<std::uint32_t>& hidden_layer_sizes) {
  std::vector<unsigned int> layers{inputs};
  // Only the first size is tested for zero: a zero there means no hidden layer at all.
  if (!hidden_layer_sizes.empty() && hidden_layer_sizes.front() != 0) {
    if (hidden_layer_sizes.size() > 3) throw std::runtime_error("Too many hidden layers.");
    layers.insert(layers.end(), hidden_layer_sizes.begin(), hidden_layer_sizes.end());
  }
  layers.push_back(outputs);
  // FANN divides by the size of every layer after the first and dies on an empty one.
  if (std::find(layers.begin() + 1, layers.end(), 0u) != layers.end()) {
    throw std::runtime_error("Could not create network.");
  }

  NetworkHandle network(
      fann_create_standard_array(static_cast<unsigned int>(layers.size()), layers.data()),
      fann_destroy);
  if (network == nullptr) throw std::runtime_error("Could not create network.");
  set_training_configuration(network.get());
  return network;
}

// The library seeds the random generator from the system's random device when it creates a
// network. This reseeds it from the run's seed and the shot number (0 for a network made without
// preparation) and redraws every weight in the library's initial range, drawing with rand().
void redraw_initial_weights(struct fann* network, std::uint32_t seed, std::uint32_t shot) {
  // Mixes the two numbers so that neighbouring seeds and shots give unrelated sequences.
  std::uint64_t x = (std::uint64_t{seed} << 32 | shot) + 0x9e3779b97f4a7c15;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9;
  x = (x ^ (x >> 27)) * 0x94d049bb133111eb;
  x ^= x >> 31;
  srandom(static_cast<unsigned int>(x));
  fann_randomize_weights(network, -0.1f, 0.1f);
}

// Runs the network on every example, storing its first output, and counts the outcomes.
// The runs double as the library's test on the testing data (fann_test_data is fann_reset_MSE
// and fann_test on each of its examples, and fann_test runs the network as fann_run does): an
// example whose input is that of the testing example at its position takes the output of that
// test, and only the others are run on their own. The testing data must have the network's
// numbers of inputs and outputs, and every example at least as many inputs as the network.
ClassificationEvaluation evaluate_classification(struct fann* network,
                                                 std::vector<ClassificationTestDatum>& data,
                                                 struct fann_train_data* testing_data) {
  const std::size_t input_bytes = sizeof(fann_type) * testing_data->num_input;
  std::size_t matched = 0;
  fann_reset_MSE(network);
  for (unsigned i = 0; i < testing_data->num_data; ++i) {
    const fann_type* output = fann_test(network, testing_data->input[i], testing_data->output[i]);
    if (matched == i && i < data.size() && data[i].input.size() == testing_data->num_input &&
        std::memcmp(data[i].input.data(), testing_data->input[i], input_bytes) == 0) {
      data[i].output = output[0];
      ++matched;
    }
  }
  for (std::size_t i = matched; i < data.size(); ++i) {
    data[i].output = fann_run(network, data[i].input.data())[0];
  }
  return evaluate_classification_outputs(data);
}

void write_classification_results_map_to_file(const ClassificationResultsMap& map,
                                              const std::string& path) {
  OutputFile file(path);
  write_classification_results_map(map, file.stream());
  file.close();
}

void write_result_line(const TeachingBundle::Result& result, std::ostream& output) {
  const ClassificationEvaluation& c = result.classification;
  output << result.epochs << " best_accuracy_threshold " << c.best_accuracy_threshold
         << " best_accuracy " << c.best_accuracy << " best_MCC_threshold " << c.best_MCC_threshold
         << " best_MCC " << c.best_MCC << " ROC_AUC " << c.ROC_AUC << " PR_AUC " << c.PR_AUC
         << " testing_MSE " << result.testing_MSE << " testing_bitfails " << result.testing_bitfails
         << " training_MSE " << result.training_MSE << " training_bitfails "
         << result.training_bitfails << '\n'
         << std::flush;
}

void write_teaching_bundle_result_summary_to_file(const TeachingBundle::Result& result,
                                                  const std::string& path) {
  OutputFile file(path);
  write_result_line(result, file.stream());
  file.close();
}

std::string numbered_name(const std::string& prefix, std::uint32_t number) {
  return prefix + std::to_string(number);
}

// Saves the network as prefix + epochs + "_ann" and, once it has been measured, its last
// classification map and result line beside it.
void write_teaching_bundle_current_state_to_files(const TeachingBundle& bundle,
                                                  const std::string& prefix) {
  const std::string name = numbered_name(prefix, bundle.epochs);
  save_network(bundle.network.get(), name + "_ann");
  if (!bundle.results.empty()) {
    const TeachingBundle::Result& last = bundle.results.back();
    write_classification_results_map_to_file(last.classification.classification_results,
                                             name + "_classification_test_map");
    write_teaching_bundle_result_summary_to_file(last, name + "_classification_test_summary");
  }
}

// The epoch count grows by the maximum even when the library stops early (no bit fail left).
void train(TeachingBundle& bundle, struct fann_train_data* teaching_data, std::uint32_t epochs) {
  fann_train_on_data(bundle.network.get(), teaching_data, epochs, 0, 0.01f);
  bundle.epochs += epochs;
}

void evaluate(TeachingBundle& bundle, struct fann_train_data* teaching_data,
              struct fann_train_data* testing_data,
              std::vector<ClassificationTestDatum>& classification_test_data) {
  struct fann* network = bundle.network.get();
  TeachingBundle::Result result;
  result.epochs = bundle.epochs;
  result.classification = evaluate_classification(network, classification_test_data, testing_data);
  // That run was the library's test on the testing data.
  result.testing_MSE = fann_get_MSE(network);
  result.testing_bitfails = fann_get_bit_fail(network);
  fann_test_data(network, teaching_data);
  result.training_MSE = fann_get_MSE(network);
  result.training_bitfails = fann_get_bit_fail(network);
  bundle.results.push_back(std::move(result));
}

// True when more than `window` results exist and the best MCC (the last of equal best ones)
// lies at least `window` results back.
bool locking_window_closed(const std::vector<TeachingBundle::Result>& results,
                           std::uint32_t window) {
  if (results.size() <= window) return false;
  std::size_t best = 0;
  for (std::size_t i = 1; i < results.size(); ++i) {
    if (results[i].classification.best_MCC >= results[best].classification.best_MCC) best = i;
  }
  return results.size() >= best + window;
}

}  // namespace

const ModeHelp kTeachHelp = {
    R"(Trains a network and measures it after every run.

Trains a feed-forward network on the teaching data, optionally after short
preparation shots with fresh networks of which the one with the best MCC is
kept, in iterations of a fixed number of epochs. After every shot and
iteration it measures the network on the testing data and prints one result
line: epochs, best accuracy and best MCC with their thresholds, ROC and
precision-recall areas, and the error and bit-fail counts on both data sets.
After the preparation and after every iteration it writes the network as
PREFIX<epochs>_ann, with PREFIX<epochs>_classification_test_map and
PREFIX<epochs>_classification_test_summary beside it.

)",
    {
        {"--input-teaching-data-file", "FILE", "text", nullptr,
         "Teaching-data file the network is trained on."},
        {"--input-testing-data-file", "FILE", "text", nullptr,
         "Teaching-data file the network is measured on."},
        {"--input-net-file", "FILE", "text", "empty",
         "Network file to train further, used only with --preparation-shots 0;\nempty: a new "
         "network."},
        {"--hidden-neurons", "LIST", "unsigned integers separated by ';'", "empty",
         "Sizes of up to three hidden layers, such as 16 or '16;8'; empty, or a\nfirst size of 0: "
         "no hidden layer."},
        {"--preparation-shots", "S", "unsigned integer", nullptr,
         "0: no preparation; S above 0: S + 1 shots."},
        {"--preparation-shot-epochs", "N", "unsigned integer", nullptr,
         "Training epochs of each preparation shot."},
        {"--training-iterations", "I", "unsigned integer", nullptr,
         "At most I + 1 training iterations."},
        {"--training-iteration-epochs", "N", "unsigned integer", nullptr,
         "Training epochs of each iteration."},
        {"--locking-window", "W", "unsigned integer", nullptr,
         "Stop once the best MCC so far lies W or more results back."},
        {"--output-files-prefix", "PREFIX", "text", nullptr,
         "Prefix of every file written; directories in it are not created."},
        {"--reproducible", "", "switch", "off",
         "After creating each network, reseed the random generator from the\nvalue of "
         "--random-seed and the shot number, and redraw the initial\nweights in [-0.1, 0.1]: runs "
         "with the same seed, data and options\nthen print the same lines and write the same "
         "files."},
    },
    R"(  # teaching_0 and teaching_1: teaching-data files written by
  # prepare-teaching-data
  cpann teach --input-teaching-data-file teaching_0 \
    --input-testing-data-file teaching_1 --hidden-neurons 8 \
    --preparation-shots 2 --preparation-shot-epochs 10 \
    --training-iterations 3 --training-iteration-epochs 10 \
    --locking-window 2 --output-files-prefix net_ --reproducible |
    tee teach.log
)"};

void mode_teach(const auxiliaries::ProgramOptionsHandler& options) {
  const std::string teaching_data_file =
      options.argument<std::string>("--input-teaching-data-file");
  const std::string testing_data_file = options.argument<std::string>("--input-testing-data-file");
  const std::string input_net_file =
      declared_argument<std::string>(options, kTeachHelp, "--input-net-file");
  const std::vector<std::uint32_t> hidden_layer_sizes =
      options.contains_option("--hidden-neurons")
          ? options.argument_vector<std::uint32_t>("--hidden-neurons", ';')
          : std::vector<std::uint32_t>();
  const std::uint32_t preparation_shots = options.argument<std::uint32_t>("--preparation-shots");
  const std::uint32_t preparation_shot_epochs =
      options.argument<std::uint32_t>("--preparation-shot-epochs");
  const std::uint32_t training_iterations =
      options.argument<std::uint32_t>("--training-iterations");
  const std::uint32_t training_iteration_epochs =
      options.argument<std::uint32_t>("--training-iteration-epochs");
  const std::uint32_t locking_window = options.argument<std::uint32_t>("--locking-window");
  const std::string prefix = options.argument<std::string>("--output-files-prefix");
  const bool reproducible = options.contains_option("--reproducible");
  const std::uint32_t random_seed =
      declared_argument<std::uint32_t>(options, kTeachHelp, "--random-seed");

  const TrainingData teaching_data = read_training_data(teaching_data_file);
  const TrainingData testing_data = read_training_data(testing_data_file);
  const unsigned inputs = fann_num_input_train_data(teaching_data.get());
  const unsigned outputs = fann_num_output_train_data(teaching_data.get());
  const unsigned testing_inputs = fann_num_input_train_data(testing_data.get());
  const unsigned testing_outputs = fann_num_output_train_data(testing_data.get());
  if (testing_inputs != inputs || testing_outputs != outputs) {
    throw std::runtime_error("Testing-data file '" + testing_data_file + "' has " +
                             shape_text(testing_inputs, testing_outputs) +
                             ", but teaching-data file '" + teaching_data_file + "' has " +
                             shape_text(inputs, outputs) + ".");
  }
  std::vector<ClassificationTestDatum> classification_test_data =
      read_classification_test_data_from_file(testing_data_file);

  TeachingBundle working;
  if (preparation_shots > 0) {
    for (std::uint64_t shot = 0; shot <= preparation_shots; ++shot) {
      TeachingBundle candidate;
      candidate.network = create_ann(inputs, outputs, hidden_layer_sizes);
      if (reproducible) {
        redraw_initial_weights(candidate.network.get(), random_seed,
                               static_cast<std::uint32_t>(shot));
      }
      train(candidate, teaching_data.get(), preparation_shot_epochs);
      evaluate(candidate, teaching_data.get(), testing_data.get(), classification_test_data);
      write_result_line(candidate.results.back(), std::cout);
      // A later shot must be strictly better to replace the one kept.
      if (shot == 0 || candidate.results.back().classification.best_MCC >
                           working.results.back().classification.best_MCC) {
        working = std::move(candidate);
      }
    }
    write_teaching_bundle_current_state_to_files(working, prefix);
  } else if (!input_net_file.empty()) {
    working.network = load_network(input_net_file);
    const unsigned network_inputs = fann_get_num_input(working.network.get());
    const unsigned network_outputs = fann_get_num_output(working.network.get());
    if (network_inputs != inputs || network_outputs != outputs) {
      throw std::runtime_error("Network file '" + input_net_file + "' has " +
                               shape_text(network_inputs, network_outputs) +
                               ", but teaching-data file '" + teaching_data_file + "' has " +
                               shape_text(inputs, outputs) + ".");
    }
  } else {
    working.network = create_ann(inputs, outputs, hidden_layer_sizes);
    if (reproducible) redraw_initial_weights(working.network.get(), random_seed, 0);
  }

  // At most training_iterations + 1 iterations.
  for (std::uint64_t iteration = 0; !locking_window_closed(working.results, locking_window);) {
    train(working, teaching_data.get(), training_iteration_epochs);
    evaluate(working, teaching_data.get(), testing_data.get(), classification_test_data);
    write_result_line(working.results.back(), std::cout);
    write_teaching_bundle_current_state_to_files(working, prefix);
    if (++iteration > training_iterations) break;
  }
}
