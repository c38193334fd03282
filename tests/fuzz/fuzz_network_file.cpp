// Fuzz target: network-file loading. A text that passes the check must be read by the library
// into the structure the check saw (every connection within the neuron array, no neuron with more
// connections than its layer may have), and the network must then run, list its connections,
// train for an epoch and save to a text that passes the check again.
//
// Input that starts with "FANN" is taken as the file text itself. Any other input describes a
// network whose text is written here in the library's layout, so that many shapes (layered or
// shortcut, dense or sparse, counts and sources in and just out of range) reach the library.
#include <floatfann.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "network/network_file.h"

namespace {

void check_structure(const struct fann* network) {
  const struct fann_neuron* first = network->first_layer->first_neuron;
  const std::size_t neurons =
      static_cast<std::size_t>((network->last_layer - 1)->last_neuron - first);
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

// Reads the description byte by byte; past its end every byte is 0.
class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  unsigned next(unsigned range) { return position_ < size_ ? data_[position_++] % range : 0; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

std::string described_network_text(Bytes in) {
  const unsigned network_type = in.next(2);
  const unsigned layer_count = 2 + in.next(4);
  std::vector<unsigned> sizes;
  std::vector<unsigned> starts{0};
  for (unsigned layer = 0; layer < layer_count; ++layer) {
    sizes.push_back(1 + in.next(6));
    starts.push_back(starts.back() + sizes.back());
  }
  std::string text = "FANN_FLO_2.1\nnum_layers=" + std::to_string(layer_count) +
                     "\nlearning_rate=0.7\nconnection_rate=" + (in.next(2) ? "1" : "0.5") +
                     "\nnetwork_type=" + std::to_string(network_type) +
                     "\nlearning_momentum=0\ntraining_algorithm=" + std::to_string(in.next(5)) +
                     "\ntrain_error_function=" + std::to_string(in.next(2)) +
                     "\ntrain_stop_function=" + std::to_string(in.next(2)) +
                     "\ncascade_output_change_fraction=0.01\nquickprop_decay=-0.0001\n"
                     "quickprop_mu=1.75\nrprop_increase_factor=1.2\nrprop_decrease_factor=0.5\n"
                     "rprop_delta_min=0\nrprop_delta_max=50\nrprop_delta_zero=0.1\n"
                     "cascade_output_stagnation_epochs=12\n"
                     "cascade_candidate_change_fraction=0.01\n"
                     "cascade_candidate_stagnation_epochs=12\ncascade_max_out_epochs=150\n"
                     "cascade_min_out_epochs=50\ncascade_max_cand_epochs=150\n"
                     "cascade_min_cand_epochs=50\ncascade_num_candidate_groups=2\n"
                     "bit_fail_limit=0.35\ncascade_candidate_limit=1000\n"
                     "cascade_weight_multiplier=0.4\ncascade_activation_functions_count=1\n"
                     "cascade_activation_functions=3 \ncascade_activation_steepnesses_count=1\n"
                     "cascade_activation_steepnesses=0.5 \nlayer_sizes=";
  for (const unsigned size : sizes) text += std::to_string(size) + " ";
  text += "\nscale_included=0\nneurons (num_inputs, activation_function, activation_steepness)=";
  std::vector<unsigned> counts;
  for (unsigned layer = 0; layer < layer_count; ++layer) {
    const unsigned limit = layer == 0 ? 0 : network_type == 0 ? sizes[layer - 1] : starts[layer];
    for (unsigned neuron = 0; neuron < sizes[layer]; ++neuron) {
      counts.push_back(in.next(limit + 2));
      text += "(" + std::to_string(counts.back()) + ", " + std::to_string(in.next(20)) + ", " +
              (in.next(8) ? "0.5" : "-nan") + ") ";
    }
  }
  text += "\nconnections (connected_to_neuron, weight)=";
  std::size_t neuron = 0;
  for (unsigned layer = 0; layer < layer_count; ++layer) {
    for (; neuron < starts[layer + 1]; ++neuron) {
      for (unsigned c = 0; c < counts[neuron]; ++c) {
        text += "(" + std::to_string(in.next(starts[layer] + 1)) + ", " +
                std::to_string(static_cast<int>(in.next(9)) - 4) + ".25) ";
      }
    }
  }
  return text + "\n";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The library's own messages for files it refuses would only slow the run down.
  fann_set_error_log(nullptr, nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = size >= 4 && std::memcmp(data, "FANN", 4) == 0
                               ? std::string(reinterpret_cast<const char*>(data), size)
                               : described_network_text(Bytes(data, size));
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
