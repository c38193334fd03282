/*
 * Checks how neural network files in the text format of the FANN library are judged, loaded and
 * written. One test lets the library create and save networks; most others write the text
 * themselves from a small layout, change one place in it and look at the verdict. The verdict, the
 * wording of the fault and the message of the loader are compared with each other, so the three
 * have to change together. Many cases rest on one 2-2-1 network and on the first match of a short
 * piece of its text, so a change to the generated text can move what a case tests.
 */
#include "network/network_file.h"

#include <floatfann.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// The parts of a network file that the check looks at; the rest is what the library writes for a
// network it creates.
struct Layout {
  // 0 is a layered network and 1 a shortcut network; 2 serves as the unknown type.
  unsigned network_type = 0;
  std::vector<unsigned> layer_sizes;        // bias neurons included
  std::vector<unsigned> connection_counts;  // one per neuron
  std::vector<unsigned> sources;            // one per connection, in neuron order
  // The whole line with its line break, put between the layer sizes and the neurons as it stands.
  // Empty leaves the line out, as in a file of version 2.0.
  std::string scale = "scale_included=0\n";
};

std::string network_text(const Layout& layout) {
  std::ostringstream text;
  text << "FANN_FLO_2.1\nnum_layers=" << layout.layer_sizes.size()
       << "\nlearning_rate=0.700000\nconnection_rate=1.000000\nnetwork_type=" << layout.network_type
       << "\nlearning_momentum=0.000000\ntraining_algorithm=2\ntrain_error_function=1\n"
          "train_stop_function=0\ncascade_output_change_fraction=0.010000\n"
          "quickprop_decay=-0.000100\nquickprop_mu=1.750000\nrprop_increase_factor=1.200000\n"
          "rprop_decrease_factor=0.500000\nrprop_delta_min=0.000000\n"
          "rprop_delta_max=50.000000\nrprop_delta_zero=0.100000\n"
          "cascade_output_stagnation_epochs=12\ncascade_candidate_change_fraction=0.010000\n"
          "cascade_candidate_stagnation_epochs=12\ncascade_max_out_epochs=150\n"
          "cascade_min_out_epochs=50\ncascade_max_cand_epochs=150\ncascade_min_cand_epochs=50\n"
          "cascade_num_candidate_groups=2\nbit_fail_limit=3.49999994039535522461e-01\n"
          "cascade_candidate_limit=1.00000000000000000000e+03\n"
          "cascade_weight_multiplier=4.00000005960464477539e-01\n"
          "cascade_activation_functions_count=10\n"
          "cascade_activation_functions=3 5 7 8 10 11 14 15 16 17 \n"
          "cascade_activation_steepnesses_count=4\n"
          "cascade_activation_steepnesses=2.50000000000000000000e-01 "
          "5.00000000000000000000e-01 7.50000000000000000000e-01 1.00000000000000000000e+00 \n"
          "layer_sizes=";
  for (const unsigned size : layout.layer_sizes) text << size << " ";
  text << "\n"
       << layout.scale << "neurons (num_inputs, activation_function, activation_steepness)=";
  // A neuron without connections gets activation function 0, the others 5. In the 2-2-1 text the
  // first '(3, 5,' is therefore neuron 3, the first hidden one, as neurons 0 to 2 begin with '(0,
  // 0,'.
  for (const unsigned count : layout.connection_counts) {
    text << "(" << count << ", " << (count == 0 ? 0 : 5) << ", 5.00000000000000000000e-01) ";
  }
  text << "\nconnections (connected_to_neuron, weight)=";
  // All weights are alike, so a case finds a connection by its source. In the 2-2-1 text neuron 4
  // is a source once, for output neuron 6, while '(0, -2.5e-01)' first matches the connection from
  // 0 to 3.
  for (const unsigned source : layout.sources) text << "(" << source << ", -2.5e-01) ";
  text << "\n";
  return text.str();
}

// 2 inputs, 2 hidden neurons and 1 output, each layer with its bias neuron last.
Layout layered_2_2_1() {
  // Neurons 0 and 1 are the inputs and 2 their bias, 3 and 4 are hidden with bias 5, and 6 is the
  // output with bias 7. The counts add up to 3 + 3 + 3 = 9, the number of sources. The scale is
  // not listed and so keeps its default.
  return {0, {3, 3, 2}, {0, 0, 0, 3, 3, 0, 3, 0}, {0, 1, 2, 0, 1, 2, 3, 4, 5}};
}

// The line, counted from 1, of the first place where the text holds the part.
std::size_t line_of(const std::string& text, const std::string& part) {
  const std::size_t position = text.find(part);
  return 1 + static_cast<std::size_t>(std::count(
                 text.begin(), text.begin() + static_cast<std::ptrdiff_t>(position), '\n'));
}

// Changes the first match and leaves later ones alone. When nothing matches, the text comes back
// unchanged; a refusal case built on it then fails, because the unchanged 2-2-1 text is sound.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

using NetworkMaker = std::function<struct fann*()>;

// The files come from the library's own writer, so a check that is stricter than what the library
// writes fails here.
TEST(NetworkFile, AcceptsWhatTheLibrarySavesAndLoadsItBack) {
  const ScopedTempDir directory;
  const struct {
    const char* name;
    NetworkMaker make;
  } cases[] = {
      {"49-1", [] { return fann_create_standard(2, 49, 1); }},
      {"49-10-5-1", [] { return fann_create_standard(4, 49, 10, 5, 1); }},
      {"sparse 3-4-2", [] { return fann_create_sparse(0.5f, 3, 3, 4, 2); }},
      {"shortcut 2-3-1", [] { return fann_create_shortcut(3, 2, 3, 1); }},
      {"scaled 1-2",
       [] {
         // The scaling parameters are computed from two samples, with inputs 1 and -1. The library
         // keeps the results in the network, so the samples can be freed before the network is
         // returned.
         struct fann* network = fann_create_standard(2, 1, 2);
         struct fann_train_data* data = fann_create_train(2, 1, 2);
         data->input[0][0] = 1;
         data->input[1][0] = -1;
         data->output[0][0] = 0.5f;
         fann_set_scaling_params(network, data, -1, 1, -1, 1);
         fann_destroy_train(data);
         return network;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The handle takes over the new network and frees it with fann_destroy, also when the
    // assertion below leaves the test early.
    const NetworkHandle made(c.make(), &fann_destroy);
    const fs::path path = directory.path() / "net";
    ASSERT_EQ(0, fann_save(made.get(), path.c_str()));
    const std::string text = read_file(path);
    EXPECT_TRUE(is_sound_network_text(text));
    EXPECT_EQ(text, network_file_text(made.get(), "net"));

    const NetworkHandle loaded = load_network(path.string());
    EXPECT_EQ(fann_get_num_input(made.get()), fann_get_num_input(loaded.get()));
    EXPECT_EQ(fann_get_num_output(made.get()), fann_get_num_output(loaded.get()));
    EXPECT_EQ(fann_get_total_connections(made.get()), fann_get_total_connections(loaded.get()));
    // Writing the loaded network again compares everything the format holds, weights and settings
    // included, where the three counts above cover only the shape.
    EXPECT_EQ(text, network_file_text(loaded.get(), "net"));
  }
}

TEST(NetworkFile, AcceptsLayoutsOfEveryKindItAllows) {
  // The hidden and the output layer have no bias here and hold one neuron each. Output neuron 4
  // takes 4 connections: from the inputs 0 and 1, the bias 2 and the hidden neuron 3.
  Layout shortcut = {1, {3, 1, 1}, {0, 0, 0, 3, 4}, {0, 1, 2, 0, 1, 2, 3}};
  // Neuron 3 is the hidden layer's bias and stands alone in it. Output neuron 4 has one
  // connection, as many as that layer has neurons, and its source 2 lies in the input layer, which
  // the check accepts.
  Layout bias_only_hidden_layer = {0, {3, 1, 2}, {0, 0, 0, 0, 1, 0}, {2}};
  Layout file_of_version_2_0 = layered_2_2_1();
  file_of_version_2_0.scale = "";
  const struct {
    const char* name;
    std::string text;
    unsigned inputs;
    unsigned outputs;
  } cases[] = {
      {"layered", network_text(layered_2_2_1()), 2, 1},
      {"shortcut", network_text(shortcut), 2, 1},
      {"hidden layer of its bias only", network_text(bias_only_hidden_layer), 2, 1},
      {"version 2.0", replaced(network_text(file_of_version_2_0), "FANN_FLO_2.1", "FANN_FLO_2.0"),
       2, 1},
      {"spaces after '='", replaced(network_text(layered_2_2_1()), "=3\n", "=  3\n"), 2, 1},
      // Settings of training are not judged; no mode scores with them.
      {"settings that are not finite",
       replaced(replaced(replaced(network_text(layered_2_2_1()), "0.700000", "inf"), "50.000000",
                         "1e39"),
                "0.010000", "-nan"),
       2, 1},
      // Both round to the largest single-precision number, not to infinity.
      {"largest single-precision steepness and weight",
       replaced(replaced(network_text(layered_2_2_1()), "(3, 5, 5.00000000000000000000e-01)",
                         "(3, 5, 3.4028235e38)"),
                "(0, -2.5e-01)", "(0, -3.4028235e+38)"),
       2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(is_sound_network_text(c.text));
    const NetworkHandle network = load_network_text(c.text, "net");
    // The counts leave out the bias: a layered output layer of size 2 has 1 output, and so has the
    // shortcut one of size 1, which has no bias.
    EXPECT_EQ(c.inputs, fann_get_num_input(network.get()));
    EXPECT_EQ(c.outputs, fann_get_num_output(network.get()));
  }
}

// Every case is a file that the library cannot read, or reads to other numbers than the ones
// written, or reads into a network whose connections do not fit its layers (which it then runs
// outside its neuron array, or on the wrong neurons).
TEST(NetworkFile, RefusesFilesWhoseCountsDisagree) {
  // Starts from a fresh 2-2-1 layout for each case, so changes do not add up from case to case.
  const auto with = [](const std::function<void(Layout&)>& change) {
    Layout layout = layered_2_2_1();
    change(layout);
    return network_text(layout);
  };
  // Two numbers below would look right after a cut to 32 bits: 4294967299 is 2^32 + 3 and would
  // become 3, the true layer count, and 4294967301 is 2^32 + 5 and would become 5, a valid
  // activation function.
  const std::string good = network_text(layered_2_2_1());
  // The limit of single precision is tried from both sides: 3.4028235e38 still rounds to the
  // largest float and is accepted in the test above, while 3.4028236e38 lies past the halfway
  // point to the next step and becomes infinite. 3402823.6e32 is that same number, so a look at
  // the exponent alone would miss it.
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"other version", replaced(good, "FANN_FLO_2.1", "FANN_FLO_1.1")},
      {"version line ending in CR LF", replaced(good, "2.1\n", "2.1\r\n")},
      {"one layer", with([](Layout& l) {
         l = {0, {3}, {0, 0, 0}, {}};
       })},
      {"more layers stated than given", replaced(good, "num_layers=3", "num_layers=4")},
      {"layer count beyond 32 bits", replaced(good, "num_layers=3", "num_layers=4294967299")},
      {"negative layer count", replaced(good, "num_layers=3", "num_layers=-3")},
      {"empty layer", with([](Layout& l) {
         // The rest adds up: 3 + 0 + 2 neurons with five counts, and 2 connections with two
         // sources.
         l = {0, {3, 0, 2}, {0, 0, 0, 2, 0}, {0, 1}};
       })},
      {"no input", with([](Layout& l) {
         // The first layer holds its bias alone, which leaves 1 - 1 = 0 inputs.
         l = {0, {1, 2, 2}, {0, 1, 0, 2, 0}, {0, 1, 2}};
       })},
      {"no output", with([](Layout& l) {
         // A size of 1 leaves room for the bias only. The count of neuron 7 goes with it, so 3 + 3
         // + 1 neurons still match 7 counts.
         l.layer_sizes.back() = 1;
         l.connection_counts.pop_back();
       })},
      {"unknown network type", with([](Layout& l) { l.network_type = 2; })},
      {"input neuron with a connection", with([](Layout& l) {
         // Count and source are added as a pair, which keeps both totals at 10.
         l.connection_counts[0] = 1;
         l.sources.insert(l.sources.begin(), 1);
       })},
      {"more connections than the previous layer has neurons", with([](Layout& l) {
         // Neuron 6 now asks for 4 connections where the hidden layer has 3 neurons. A tenth
         // source goes along so that the totals still match.
         l.connection_counts[6] = 4;
         l.sources.push_back(0);
       })},
      {"connection from its own layer", with([](Layout& l) { l.sources[0] = 3; })},
      {"connection from beyond the network", with([](Layout& l) { l.sources[8] = 4000000; })},
      {"fewer neurons than the layers hold",
       with([](Layout& l) { l.connection_counts.pop_back(); })},
      {"fewer connections than the neurons state", with([](Layout& l) { l.sources.pop_back(); })},
      {"cut in the connections", good.substr(0, good.size() - 40)},
      {"more activation functions stated than given",
       replaced(good, "functions_count=10", "functions_count=11")},
      {"scaling stated but missing", with([](Layout& l) { l.scale = "scale_included=1\n"; })},
      {"unknown scaling value", with([](Layout& l) { l.scale = "scale_included=2\n"; })},
      {"signed neuron count", replaced(good, "(3, 5,", "(-3, 5,")},
      {"hexadecimal weight", replaced(good, "(0, -2.5e-01)", "(0, 0x1p3)")},
      {"undefined activation function", replaced(good, "(3, 5,", "(3, 18,")},
      {"activation function beyond 32 bits", replaced(good, "(3, 5,", "(3, 4294967301,")},
      {"steepness not a number", replaced(good, "(3, 5, 5.00000000000000000000e-01)",
                                          "(3, 5, nan)")},
      {"infinite steepness", replaced(good, "(3, 5, 5.00000000000000000000e-01)",
                                      "(3, 5, -inf)")},
      // The library reads these to infinity in single precision.
      {"steepness beyond single precision", replaced(good, "(3, 5, 5.00000000000000000000e-01)",
                                                     "(3, 5, 1e39)")},
      {"steepness just beyond single precision",
       replaced(good, "(3, 5, 5.00000000000000000000e-01)", "(3, 5, -3.4028236e38)")},
      {"weight not a number", replaced(good, "(4, -2.5e-01)", "(4, -nan)")},
      {"infinite weight", replaced(good, "(4, -2.5e-01)", "(4, inf)")},
      {"weight beyond single precision", replaced(good, "(4, -2.5e-01)", "(4, -1e39)")},
      {"weight just beyond single precision",
       replaced(good, "(4, -2.5e-01)", "(4, 3402823.6e32)")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(is_sound_network_text(c.text));
    // The expected message is built from network_text_fault, so this ties the loader to the
    // checker; the wording itself is pinned in FaultNamesWhatIsWrong.
    EXPECT_EQ("File 'bad' is not a network file: " + network_text_fault(c.text) + ".",
              thrown_message([&] { load_network_text(c.text, "bad"); }));
  }
}

// Training can leave a network with weights that are not numbers; it is refused before it is
// written, since no mode could read it back.
TEST(NetworkFile, NetworkWithWeightsThatAreNotFiniteIsNotWritten) {
  const NetworkHandle network(fann_create_standard(3, 2, 2, 1), &fann_destroy);
  // The same network passes with its first weights, so the later refusal comes from the two
  // weights set below.
  EXPECT_NO_THROW(network_file_text(network.get(), "net"));
  // The bad weight of the later neuron is set first. The message still names 1 to 4, so the report
  // follows the order of the neurons and stops at the first fault.
  fann_set_weight(network.get(), 4, 6, -std::numeric_limits<float>::infinity());
  fann_set_weight(network.get(), 1, 4, std::nanf(""));
  EXPECT_EQ("Could not write file 'net': the connection from neuron 1 to neuron 4 has a weight "
            "that is not a finite number.",
            thrown_message([&] { network_file_text(network.get(), "net"); }));
}

TEST(NetworkFile, FilesThatCannotBeReadAreErrorsWhateverTheirNameLength) {
  const ScopedTempDir directory;
  // Common Linux file systems still take a name of 250 characters, and it must come back in the
  // message uncut.
  const std::string missing = (directory.path() / std::string(250, 'n')).string();
  const std::string folder = directory.path().string();
  // The first name does not exist and the second is a directory, which has no text to read; both
  // give the same message.
  for (const std::string& name : {missing, folder}) {
    SCOPED_TRACE(name);
    EXPECT_EQ("Could not load network file '" + name + "'.",
              thrown_message([&] { load_network(name); }));
  }
  // A device that never ends is refused by its first line.
  EXPECT_EQ(
      "File '/dev/zero' is not a network file: line 1 is neither 'FANN_FLO_2.1' nor "
      "'FANN_FLO_2.0'.",
      thrown_message([&] { load_network("/dev/zero"); }));
  // This file exists, so it gets past the reading and fails on its content. The replacement keeps
  // the line breaks, so the expected line number can be taken from the unchanged text.
  const fs::path path = directory.path() / std::string(250, 'b');
  write_file(path, replaced(network_text(layered_2_2_1()), "(3, 5,", "(x, 5,"));
  EXPECT_EQ("File '" + path.string() + "' is not a network file: line " +
                std::to_string(line_of(network_text(layered_2_2_1()), "(3, 5,")) +
                " does not match '(INTEGER, INTEGER, NUMBER)'.",
            thrown_message([&] { load_network(path.string()); }));
}

// A text that is no network file is told apart from one that cannot be read, by what is wrong.
TEST(NetworkFile, FaultNamesWhatIsWrong) {
  const std::string good = network_text(layered_2_2_1());
  const struct {
    std::string text;
    std::string fault;
  } cases[] = {
      {"hello\n", "line 1 is neither 'FANN_FLO_2.1' nor 'FANN_FLO_2.0'"},
      {replaced(good, "learning_rate=", "learning_rats="),
       "line 3 does not match 'learning_rate=NUMBER'"},
      {replaced(good, "num_layers=3", "num_layers=1"), "it has fewer than 2 layers"},
      {replaced(good, "network_type=0", "network_type=2"), "its network type is neither 0 nor 1"},
      {replaced(good, "scale_included=0", "scale_included=2"),
       "its scale_included is neither 0 nor 1"},
      // The neurons are all on one line; the first three are the inputs and their bias.
      {replaced(good, "(3, 5,", "(3, 99,"),
       "line " + std::to_string(line_of(good, "(3, 5,")) +
           " gives neuron 3 the activation function 99, which is not one of the library's 0 to "
           "17"},
      {replaced(good, "(3, 5, 5.00000000000000000000e-01)", "(3, 5, inf)"),
       "line " + std::to_string(line_of(good, "(3, 5,")) +
           " gives neuron 3 a steepness that is not a finite number"},
      {replaced(good, "(3, 5, 5.00000000000000000000e-01)", "(3, 5, 1e39)"),
       "line " + std::to_string(line_of(good, "(3, 5,")) +
           " gives neuron 3 a steepness that is not a finite number"},
      // The first connection from neuron 4 is the output neuron's second.
      {replaced(good, "(4, -2.5e-01)", "(4, 1e39)"),
       "line " + std::to_string(line_of(good, "(4, -2.5e-01)")) +
           " gives the connection from neuron 4 to neuron 6 a weight that is not a finite number"},
  };
  // An empty fault is the sign of a sound text.
  EXPECT_EQ("", network_text_fault(good));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    EXPECT_EQ(c.fault, network_text_fault(c.text));
  }
}

}  // namespace
