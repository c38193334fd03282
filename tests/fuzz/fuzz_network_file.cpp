// Fuzz target: network-file loading. A text that passes the check must be read by the library
// into the structure the check saw (every connection within the neuron array, no neuron with more
// connections than its layer may have), and the network must then run, list its connections,
// train for an epoch and save to a text that passes the check again.
#include <floatfann.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "network_file.h"

namespace {

void check_structure(const struct fann* network) {
  const struct fann_neuron* first = network->first_layer->first_neuron;
  const std::size_t neurons = static_cast<std::size_t>(
      (network->last_layer - 1)->last_neuron - first);
  FUZZ_CHECK(network->total_neurons == neurons);
  FUZZ_CHECK(network->num_input >= 1 && network->num_output >= 1);
  for (const struct fann_layer* layer = network->first_layer; layer != network->last_layer;
       ++layer) {
    const std::size_t before = static_cast<std::size_t>(layer->first_neuron - first);
    const std::size_t limit =
        layer == network->first_layer ? 0
        : network->network_type == FANN_NETTYPE_LAYER
            ? static_cast<std::size_t>((layer - 1)->last_neuron - (layer - 1)->first_neuron)
            : before;
    for (const struct fann_neuron* neuron = layer->first_neuron; neuron != layer->last_neuron;
         ++neuron) {
      FUZZ_CHECK(neuron->first_con <= neuron->last_con);
      FUZZ_CHECK(neuron->last_con <= network->total_connections);
      FUZZ_CHECK(neuron->last_con - neuron->first_con <= limit);
      for (unsigned int c = neuron->first_con; c < neuron->last_con; ++c) {
        const struct fann_neuron* from = network->connections[c];
        FUZZ_CHECK(from >= first && static_cast<std::size_t>(from - first) < before);
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The library's own messages for files it refuses would only slow the run down.
  fann_set_error_log(nullptr, nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  NetworkHandle network(nullptr, &fann_destroy);
  try {
    network = load_network_text(text, "fuzz");
  } catch (const std::runtime_error&) {
    return 0;
  }
  struct fann* ann = network.get();
  check_structure(ann);

  const std::vector<fann_type> input(fann_get_num_input(ann), 0.5f);
  fann_run(ann, const_cast<fann_type*>(input.data()));
  std::vector<struct fann_connection> connections(fann_get_total_connections(ann));
  fann_get_connection_array(ann, connections.data());

  const std::string saved = network_file_text(ann, "fuzz");
  FUZZ_CHECK(is_sound_network_text(saved));

  struct fann_train_data* examples =
      fann_create_train(2, fann_get_num_input(ann), fann_get_num_output(ann));
  FUZZ_CHECK(examples != nullptr);
  fann_train_on_data(ann, examples, 1, 0, 0.01f);
  fann_test_data(ann, examples);
  fann_destroy_train(examples);
  return 0;
}
