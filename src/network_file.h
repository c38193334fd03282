// Loading a network file written by the neural-network library.
#pragma once

#include <floatfann.h>

#include <memory>
#include <stdexcept>
#include <string>

using NetworkHandle = std::unique_ptr<struct fann, decltype(&fann_destroy)>;

// The network stored in the named file, released with fann_destroy when the handle goes.
// A file that the library cannot load is an error: every use of the network needs a valid one.
inline NetworkHandle load_network(const std::string& name) {
  NetworkHandle network(fann_create_from_file(name.c_str()), &fann_destroy);
  if (network == nullptr) throw std::runtime_error("Could not load network file '" + name + "'.");
  return network;
}
