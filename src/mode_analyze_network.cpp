// mode_analyze_network.cpp: prints, for every hidden neuron of a network, the smaller of the
// absolute weight sums of its incoming and its outgoing connections, weakest neuron first.
#include <floatfann.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "auxiliaries/ProgramOptionsHandler.h"
#include "modes.h"
#include "network/network_file.h"

const ModeHelp kAnalyzeNetworkHelp = {
    R"(Reports how strongly each hidden neuron is connected.

For every hidden neuron of the network it sums the absolute weights of the
connections into the neuron and of those out of it, and prints the smaller
sum, one line per neuron, from the weakest neuron to the strongest.

)",
    {
        {"--input-net-file", "FILE", "text", nullptr, "Network file to analyse."},
    },
    R"(  # net_20_ann: a network written by teach
  cpann analyze-network --input-net-file net_20_ann
)"};

void mode_analyze_network(const auxiliaries::ProgramOptionsHandler& options) {
  const std::string input_net_file = options.argument<std::string>("--input-net-file");

  const NetworkHandle network = load_network(input_net_file);
  // The count of hidden neurons below holds for layered networks only.
  if (fann_get_network_type(network.get()) != FANN_NETTYPE_LAYER) {
    throw std::runtime_error("Network file '" + input_net_file +
                             "' holds a shortcut network; only layered networks are analysed.");
  }
  const std::uint32_t inputs = fann_get_num_input(network.get());
  const std::uint32_t outputs = fann_get_num_output(network.get());
  const std::uint32_t total_neurons = fann_get_total_neurons(network.get());
  std::vector<struct fann_connection> connections(fann_get_total_connections(network.get()));
  fann_get_connection_array(network.get(), connections.data());

  // Neurons are numbered through the layers from the input side, each layer's bias neuron last;
  // the total leaves out the output layer's bias. What lies strictly between the input layer's
  // bias and the last hidden layer's bias is every hidden neuron and the earlier hidden biases:
  // the neurons whose weights are summed.
  const auto is_summed = [&](std::uint32_t neuron) {
    return inputs < neuron && neuron < total_neurons - outputs - 1;
  };
  // Neuron number to its incoming and outgoing sums of absolute weights.
  std::map<std::uint32_t, std::pair<double, double>> weight_sums;
  for (const struct fann_connection& connection : connections) {
    const double weight = std::fabs(connection.weight);
    if (is_summed(connection.from_neuron)) weight_sums[connection.from_neuron].second += weight;
    if (is_summed(connection.to_neuron)) weight_sums[connection.to_neuron].first += weight;
  }

  std::vector<double> values;
  values.reserve(weight_sums.size());
  for (const auto& entry : weight_sums) {
    values.push_back(std::min(entry.second.first, entry.second.second));
  }
  std::sort(values.begin(), values.end());

  for (const double value : values) std::cout << value << '\n';
}
