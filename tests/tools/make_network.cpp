// Test tool: writes a network file with chosen weights, so that tests can work out its scores.
//
//   make_network FILE ACTIVATION LAYERS WEIGHTS [shortcut]
//
// ACTIVATION is "linear" or "sigmoid" (symmetric sigmoid), used on the hidden and output layers
// with steepness 0.5. LAYERS lists the layer sizes from the input side, e.g. "49,10,1". WEIGHTS
// lists the weights of the connections in the library's order (for each neuron after the input
// layer, its connections from the neurons of the layer before, that layer's bias neuron last); a
// shorter list is repeated from its start. With "shortcut" the network has shortcut connections
// (every neuron connected to all neurons of all earlier layers).
#include <floatfann.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

template <typename T>
std::vector<T> split_list(const char* text) {
  std::vector<T> values;
  std::istringstream input(text);
  std::string piece;
  while (std::getline(input, piece, ',')) {
    std::istringstream number(piece);
    T value{};
    if (!(number >> value)) {
      std::fprintf(stderr, "make_network: bad list item '%s'\n", piece.c_str());
      std::exit(2);
    }
    values.push_back(value);
  }
  return values;
}

}  // namespace

int main(int argc, char** argv) {
  const bool shortcut = argc == 6 && std::strcmp(argv[5], "shortcut") == 0;
  if ((argc != 5 && !shortcut) ||
      (std::strcmp(argv[2], "linear") != 0 && std::strcmp(argv[2], "sigmoid") != 0)) {
    std::fprintf(stderr, "usage: make_network FILE linear|sigmoid LAYERS WEIGHTS [shortcut]\n");
    return 2;
  }
  const fann_activationfunc_enum activation =
      std::strcmp(argv[2], "linear") == 0 ? FANN_LINEAR : FANN_SIGMOID_SYMMETRIC;
  const std::vector<unsigned int> layers = split_list<unsigned int>(argv[3]);
  const std::vector<float> weights = split_list<float>(argv[4]);
  if (layers.size() < 2 || weights.empty()) {
    std::fprintf(stderr, "make_network: need two layers and one weight\n");
    return 2;
  }

  const auto layer_count = static_cast<unsigned int>(layers.size());
  struct fann* ann = shortcut ? fann_create_shortcut_array(layer_count, layers.data())
                              : fann_create_standard_array(layer_count, layers.data());
  fann_set_activation_function_hidden(ann, activation);
  fann_set_activation_steepness_hidden(ann, 0.5f);
  fann_set_activation_function_output(ann, activation);
  fann_set_activation_steepness_output(ann, 0.5f);

  std::vector<struct fann_connection> connections(fann_get_total_connections(ann));
  fann_get_connection_array(ann, connections.data());
  for (std::size_t i = 0; i < connections.size(); ++i) {
    connections[i].weight = weights[i % weights.size()];
  }
  fann_set_weight_array(ann, connections.data(), static_cast<unsigned int>(connections.size()));

  const int saved = fann_save(ann, argv[1]);
  fann_destroy(ann);
  return saved == 0 ? 0 : 1;
}
