// The check of a network file's layout before the neural-network library reads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "network/format_scanner.h"

// Activation functions are numbered from 0 by the library; it defines this many.
constexpr std::uint32_t kActivationFunctionCount = 18;

// The first line of a network file in the formats read here: 2.1, or 2.0 without scaling.
constexpr std::size_t kVersionLineLength = 13;
inline bool has_version_line(std::string_view text) {
  const std::string_view line = text.substr(0, kVersionLineLength);
  return line == "FANN_FLO_2.1\n" || line == "FANN_FLO_2.0\n";
}

// Why the text is not a network file in the layout of the library's single-precision format (2.1,
// or 2.0 without scaling parameters) whose counts agree with each other: at least two layers,
// each with a neuron, at least one input and one output; a plain layered network (each layer
// with its bias neuron) or one with shortcut connections; the input neurons without connections,
// every other neuron with no more connections than the neurons before its layer (its previous
// layer, in a layered network), each from a neuron of an earlier layer, and with an activation
// function that the library defines and a finite steepness; every connection with a finite
// weight; every list holding the number of entries its count states. Steepnesses and weights are
// judged as the single-precision numbers the library reads them to, so one too large for that
// (1e39) is as infinite as "inf"; the other numbers (settings of training and scaling) are not
// judged. The library reads such a text to the same numbers, and can run, train and save the
// network without reaching outside the memory it allocates for it; it checks none of this itself.
// What follows the last connection is not looked at. The answer is a phrase such as "line 3 does
// not match 'connection_rate=NUMBER'", or an empty text for a sound network file.
inline std::string network_text_fault(std::string_view text) {
  if (!has_version_line(text)) {
    return "line 1 is neither 'FANN_FLO_2.1' nor 'FANN_FLO_2.0'";
  }
  FormatScanner in(text.substr(kVersionLineLength));
  std::string fault;
  // Matches the format, or notes the line that does not fit it.
  const auto scan = [&in, &fault](std::string_view format,
                                  std::initializer_list<std::uint32_t*> numbers = {}) {
    if (in.scan(format, numbers)) return true;
    std::string shown;
    for (std::size_t i = 0; i < format.size(); ++i) {
      if (format[i] == '%' && i + 1 < format.size()) {
        shown += format[++i] == 'u' ? "INTEGER" : "NUMBER";
      } else if (format[i] != '\n') {
        shown += format[i];
      }
    }
    while (!shown.empty() && shown.back() == ' ') shown.pop_back();
    // The version line comes before the text that the scanner reads.
    fault = "line " + std::to_string(in.line() + 1) + " does not match '" + shown + "'";
    return false;
  };
  std::uint32_t layer_count = 0;
  std::uint32_t network_type = 0;
  std::uint32_t ignored = 0;
  if (!(scan("num_layers=%u\n", {&layer_count}) && scan("learning_rate=%f\n") &&
        scan("connection_rate=%f\n") && scan("network_type=%u\n", {&network_type}) &&
        scan("learning_momentum=%f\n") && scan("training_algorithm=%u\n", {&ignored}) &&
        scan("train_error_function=%u\n", {&ignored}) &&
        scan("train_stop_function=%u\n", {&ignored}) &&
        scan("cascade_output_change_fraction=%f\n") && scan("quickprop_decay=%f\n") &&
        scan("quickprop_mu=%f\n") && scan("rprop_increase_factor=%f\n") &&
        scan("rprop_decrease_factor=%f\n") && scan("rprop_delta_min=%f\n") &&
        scan("rprop_delta_max=%f\n") && scan("rprop_delta_zero=%f\n") &&
        scan("cascade_output_stagnation_epochs=%u\n", {&ignored}) &&
        scan("cascade_candidate_change_fraction=%f\n") &&
        scan("cascade_candidate_stagnation_epochs=%u\n", {&ignored}) &&
        scan("cascade_max_out_epochs=%u\n", {&ignored}) &&
        scan("cascade_min_out_epochs=%u\n", {&ignored}) &&
        scan("cascade_max_cand_epochs=%u\n", {&ignored}) &&
        scan("cascade_min_cand_epochs=%u\n", {&ignored}) &&
        scan("cascade_num_candidate_groups=%u\n", {&ignored}) && scan("bit_fail_limit=%f\n") &&
        scan("cascade_candidate_limit=%f\n") && scan("cascade_weight_multiplier=%f\n"))) {
    return fault;
  }
  std::uint32_t functions_count = 0;
  if (!scan("cascade_activation_functions_count=%u\n", {&functions_count}) ||
      !scan("cascade_activation_functions=")) {
    return fault;
  }
  for (std::uint32_t i = 0; i < functions_count; ++i) {
    if (!scan("%u ", {&ignored})) return fault;
  }
  std::uint32_t steepnesses_count = 0;
  if (!scan("cascade_activation_steepnesses_count=%u\n", {&steepnesses_count}) ||
      !scan("cascade_activation_steepnesses=")) {
    return fault;
  }
  for (std::uint32_t i = 0; i < steepnesses_count; ++i) {
    if (!scan("%f ")) return fault;
  }

  constexpr std::uint32_t kLayered = 0;
  constexpr std::uint32_t kShortcut = 1;
  if (layer_count < 2) return "it has fewer than 2 layers";
  if (network_type > kShortcut) return "its network type is neither 0 nor 1";
  if (!scan("layer_sizes=")) return fault;
  // Neuron number of the first neuron of each layer, and one past the last.
  std::vector<std::uint64_t> layer_starts{0};
  for (std::uint32_t layer = 0; layer < layer_count; ++layer) {
    std::uint32_t size = 0;
    if (!scan("%u ", {&size})) return fault;
    if (size == 0) return "a layer has no neurons";
    layer_starts.push_back(layer_starts.back() + size);
  }
  const std::uint64_t neuron_count = layer_starts.back();
  const std::uint64_t inputs = layer_starts[1] - 1;
  const std::uint64_t outputs =
      layer_starts[layer_count] - layer_starts[layer_count - 1] - (network_type == kLayered);
  if (inputs == 0 || outputs == 0) return "it has no inputs or no outputs";
  if (neuron_count > UINT32_MAX) return "it has too many neurons";

  // Files of format 2.0 have no scaling line.
  if (!in.next_is("neurons")) {
    std::uint32_t scale_included = 0;
    if (!scan("scale_included=%u\n", {&scale_included})) return fault;
    if (scale_included > 1) return "its scale_included is neither 0 nor 1";
    if (scale_included == 1) {
      for (const char* where : {"in", "out"}) {
        for (const char* what :
             {"scale_mean", "scale_deviation", "scale_new_min", "scale_factor"}) {
          if (!scan(std::string(what) + "_" + where + "=")) return fault;
          const std::uint64_t count = where[0] == 'i' ? inputs : outputs;
          for (std::uint64_t i = 0; i < count; ++i) {
            if (!scan("%f ")) return fault;
          }
        }
      }
    }
  }

  if (!scan("neurons (num_inputs, activation_function, activation_steepness)=")) return fault;
  std::vector<std::uint32_t> connection_counts;
  std::uint64_t connection_count = 0;
  for (std::uint32_t layer = 0; layer < layer_count; ++layer) {
    const std::uint64_t limit = layer == 0 ? 0
                                : network_type == kLayered
                                    ? layer_starts[layer] - layer_starts[layer - 1]
                                    : layer_starts[layer];
    for (std::uint64_t neuron = layer_starts[layer]; neuron < layer_starts[layer + 1]; ++neuron) {
      std::uint32_t count = 0;
      std::uint32_t activation = 0;
      // The version line comes before the text that the scanner reads.
      const std::string line = std::to_string(in.line() + 1);
      if (!scan("(%u, %u, %f) ", {&count, &activation})) return fault;
      if (activation >= kActivationFunctionCount) {
        return "line " + line + " gives neuron " + std::to_string(neuron) +
               " the activation function " + std::to_string(activation) +
               ", which is not one of the library's 0 to " +
               std::to_string(kActivationFunctionCount - 1);
      }
      if (!in.last_number_finite()) {
        return "line " + line + " gives neuron " + std::to_string(neuron) +
               " a steepness that is not a finite number";
      }
      if (count > limit) {
        return "neuron " + std::to_string(neuron) +
               " has more connections than neurons to take "
               "them from";
      }
      connection_counts.push_back(count);
      connection_count += count;
    }
  }
  if (connection_count > UINT32_MAX) return "it has too many connections";

  if (!scan("connections (connected_to_neuron, weight)=")) return fault;
  std::size_t neuron = 0;
  for (std::uint32_t layer = 0; layer < layer_count; ++layer) {
    for (; neuron < layer_starts[layer + 1]; ++neuron) {
      for (std::uint32_t i = 0; i < connection_counts[neuron]; ++i) {
        std::uint32_t from = 0;
        if (!scan("(%u, %f) ", {&from})) return fault;
        if (from >= layer_starts[layer]) {
          return "a connection of neuron " + std::to_string(neuron) +
                 " comes from a neuron of its own or a later layer";
        }
        if (!in.last_number_finite()) {
          // The version line comes before the text that the scanner reads.
          return "line " + std::to_string(in.last_number_line() + 1) +
                 " gives the connection from neuron " + std::to_string(from) + " to neuron " +
                 std::to_string(neuron) + " a weight that is not a finite number";
        }
      }
    }
  }
  return std::string();
}

inline bool is_sound_network_text(std::string_view text) {
  return network_text_fault(text).empty();
}
