// A network that scores pattern codes: 49 inputs (one per cell of the grid) and one output.
#pragma once

#include <floatfann.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "network/network_file.h"
#include "patterns/teaching_data.h"

// The network of the named file, which must have 49 inputs and one output.
inline NetworkHandle load_pattern_network(const std::string& name) {
  NetworkHandle network = load_network(name);
  const unsigned int inputs = fann_get_num_input(network.get());
  if (inputs != kInputCount) {
    throw std::runtime_error("Network file '" + name + "' has " + std::to_string(inputs) +
                             " inputs instead of " + std::to_string(kInputCount) + ".");
  }
  const unsigned int outputs = fann_get_num_output(network.get());
  if (outputs != 1) {
    throw std::runtime_error("Network file '" + name + "' has " + std::to_string(outputs) +
                             " outputs instead of 1.");
  }
  return network;
}

// The network's score of the grid part of a pattern code; input is the room for its input values.
// A network runs one pattern at a time: each thread scores with a network of its own.
inline float score_pattern(struct fann* network, std::uint64_t grid, InputVector& input) {
  fill_input_vector(grid, input);
  return fann_run(network, input.data())[0];
}
