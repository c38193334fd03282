// The fixed training configuration of every network the system teaches.
#pragma once

#include <floatfann.h>

// Symmetric sigmoid activations of steepness 0.5, resilient propagation with its step limits, and
// the bit-fail stop criterion with a limit of 0.35.
inline void set_training_configuration(struct fann* network) {
  fann_set_activation_function_hidden(network, FANN_SIGMOID_SYMMETRIC);
  fann_set_activation_steepness_hidden(network, 0.5f);
  fann_set_activation_function_output(network, FANN_SIGMOID_SYMMETRIC);
  fann_set_activation_steepness_output(network, 0.5f);
  fann_set_training_algorithm(network, FANN_TRAIN_RPROP);
  fann_set_rprop_increase_factor(network, 1.2f);
  fann_set_rprop_decrease_factor(network, 0.5f);
  fann_set_rprop_delta_min(network, 0.0f);
  fann_set_rprop_delta_max(network, 50.0f);
  fann_set_train_stop_function(network, FANN_STOPFUNC_BIT);
  fann_set_bit_fail_limit(network, 0.35f);
}
