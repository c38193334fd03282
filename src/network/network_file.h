// Network files of the neural-network library: loading them after a check of their layout, and
// the text that the library saves for a network.
#pragma once

#include <floatfann.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "io/file_descriptor.h"
#include "network/library_file_name.h"
#include "network/network_text_check.h"

static_assert(sizeof(FANN_ACTIVATIONFUNC_NAMES) / sizeof(FANN_ACTIVATIONFUNC_NAMES[0]) ==
                  kActivationFunctionCount,
              "the library defines another number of activation functions");

using NetworkHandle = std::unique_ptr<struct fann, decltype(&fann_destroy)>;

// The network stored in the text, read by the library after the check above; name is the file
// name for the error message. The text goes to the library through a file in memory.
inline NetworkHandle load_network_text(const std::string& text, const std::string& name) {
  NetworkHandle network(nullptr, &fann_destroy);
  const std::string fault = network_text_fault(text);
  if (!fault.empty()) {
    throw std::runtime_error("File '" + name + "' is not a network file: " + fault + ".");
  }
  {
    const FileDescriptor file = in_memory_file();
    if (file.is_open() && file.write_all(text)) {
      network.reset(fann_create_from_file(library_file_name(file).c_str()));
    }
  }
  if (network == nullptr) throw std::runtime_error("Could not load network file '" + name + "'.");
  return network;
}

// The network stored in the named file, released with fann_destroy when the handle goes.
// A file that cannot be read, or that fails the check above or the library's own reading, is an
// error: every use of the network needs a valid one.
inline NetworkHandle load_network(const std::string& name) {
  const FileDescriptor file = FileDescriptor::open_for_reading(name);
  // Anything but a network file (a device that never ends, say) is refused by its first line.
  std::string text;
  if (!file.is_open() || !file.read_up_to(text, kVersionLineLength)) {
    throw std::runtime_error("Could not load network file '" + name + "'.");
  }
  if (!has_version_line(text)) return load_network_text(text, name);
  if (!file.read_up_to(text)) {
    throw std::runtime_error("Could not load network file '" + name + "'.");
  }
  return load_network_text(text, name);
}

// The text of the network as the library saves it; name is the file name for the error message.
// The library reports no failed write, so it writes to a file in memory, and the text is checked
// whole before it is used. A network that training has left with a weight that is not a finite
// number is refused first, naming the connection: no mode could read its file back.
inline std::string network_file_text(struct fann* network, const std::string& name) {
  std::vector<struct fann_connection> connections(fann_get_total_connections(network));
  fann_get_connection_array(network, connections.data());
  for (const struct fann_connection& connection : connections) {
    if (!std::isfinite(connection.weight)) {
      throw std::runtime_error("Could not write file '" + name + "': the connection from neuron " +
                               std::to_string(connection.from_neuron) + " to neuron " +
                               std::to_string(connection.to_neuron) +
                               " has a weight that is not a finite number.");
    }
  }
  const FileDescriptor file = in_memory_file();
  std::string text;
  if (!file.is_open() || fann_save(network, library_file_name(file).c_str()) != 0 ||
      !file.read_up_to(text) || !is_sound_network_text(text)) {
    throw std::runtime_error("Could not write file '" + name + "'.");
  }
  return text;
}
