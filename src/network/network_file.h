// Network files of the neural-network library: a check of their layout before the library reads
// them, loading, and the text that the library saves for a network.
#pragma once

#include <fcntl.h>
#include <floatfann.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

using NetworkHandle = std::unique_ptr<struct fann, decltype(&fann_destroy)>;

// A file descriptor handed to FANN under the short name /proc/self/fd/N. FANN formats its error
// messages, file name included, into a 128-byte buffer without a bound, so a long file name in a
// failing FANN call would overrun the heap.
class FileAlias {
 public:
  FileAlias(const std::string& name, int flags) : descriptor_(::open(name.c_str(), flags, 0666)) {}
  // A file that lives in memory only, empty at first.
  static FileAlias in_memory() { return FileAlias(::memfd_create("cpann", MFD_CLOEXEC)); }
  ~FileAlias() {
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  FileAlias(FileAlias&& other) noexcept : descriptor_(other.descriptor_) { other.descriptor_ = -1; }
  FileAlias(const FileAlias&) = delete;
  FileAlias& operator=(const FileAlias&) = delete;

  bool is_open() const { return descriptor_ >= 0; }
  int descriptor() const { return descriptor_; }
  std::string name() const { return "/proc/self/fd/" + std::to_string(descriptor_); }

  // Appends what the file holds from its current offset until the text has at least `size`
  // bytes or the file ends; false on a read error (a directory, say).
  bool read_up_to(std::string& text, std::size_t size = SIZE_MAX) const {
    char buffer[1 << 16];
    while (text.size() < size) {
      const ssize_t count =
          ::read(descriptor_, buffer, std::min(sizeof buffer, size - text.size()));
      if (count > 0) {
        text.append(buffer, static_cast<std::size_t>(count));
      } else if (count == 0) {
        break;
      } else if (errno != EINTR) {
        return false;
      }
    }
    return true;
  }

  // Writes the whole text at the current offset.
  bool write_all(std::string_view text) const {
    while (!text.empty()) {
      const ssize_t count = ::write(descriptor_, text.data(), text.size());
      if (count > 0) {
        text.remove_prefix(static_cast<std::size_t>(count));
      } else if (count == 0 || errno != EINTR) {
        return false;
      }
    }
    return true;
  }

 private:
  explicit FileAlias(int descriptor) : descriptor_(descriptor) {}

  int descriptor_;
};

namespace network_file_detail {

// Matches a text against scanf-style formats the way FANN's reader does with fscanf: a
// whitespace character of the format matches any run of whitespace, other characters match
// themselves, "%u" an unsigned decimal number and "%f" a floating-point number, both after
// optional whitespace. Numbers are taken in a narrower syntax than fscanf's (no sign on "%u", no
// hexadecimal or "infinity" on "%f", no value above 2^32 - 1), so that whatever is matched here
// is read by fscanf to the same end.
class FormatScanner {
 public:
  explicit FormatScanner(std::string_view text) : text_(text) {}

  // Matches the format; its "%u" values go to the given places in order, "%f" values are only
  // matched.
  bool scan(std::string_view format, std::initializer_list<std::uint32_t*> numbers = {}) {
    auto number = numbers.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
      if (format[i] == '%' && i + 1 < format.size()) {
        const char conversion = format[++i];
        if (conversion == 'u') {
          if (number == numbers.end() || !unsigned_number(**number)) return false;
          ++number;
        } else if (conversion != 'f' || !float_number()) {
          return false;
        }
      } else if (is_space(format[i])) {
        skip_whitespace();
      } else {
        if (position_ == text_.size() || text_[position_] != format[i]) return false;
        ++position_;
      }
    }
    return true;
  }

  // The line of the place reached, counted from 1.
  std::size_t line() const {
    return 1 + static_cast<std::size_t>(std::count(
                   text_.begin(), text_.begin() + static_cast<std::ptrdiff_t>(position_), '\n'));
  }

  bool next_is(std::string_view literal) const {
    return text_.substr(position_, literal.size()) == literal;
  }

 private:
  static bool is_space(char c) {
    return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
  }
  static bool is_digit(char c) { return c >= '0' && c <= '9'; }
  static bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

  char peek(std::size_t ahead = 0) const {
    return position_ + ahead < text_.size() ? text_[position_ + ahead] : '\0';
  }

  void skip_whitespace() {
    while (position_ < text_.size() && is_space(text_[position_])) ++position_;
  }

  std::size_t skip_digits() {
    const std::size_t start = position_;
    while (is_digit(peek())) ++position_;
    return position_ - start;
  }

  bool unsigned_number(std::uint32_t& value) {
    skip_whitespace();
    std::uint64_t result = 0;
    std::size_t digits = 0;
    while (is_digit(peek())) {
      result = result * 10 + static_cast<std::uint64_t>(peek() - '0');
      if (result > UINT32_MAX) return false;
      ++position_;
      ++digits;
    }
    value = static_cast<std::uint32_t>(result);
    return digits > 0;
  }

  // Sign, digits, point, digits, exponent with at least one digit; or a sign and "nan" or "inf",
  // which is how the library's writer prints values that are not finite.
  bool float_number() {
    skip_whitespace();
    if (peek() == '+' || peek() == '-') ++position_;
    for (const std::string_view word : {"nan", "inf"}) {
      bool matches = true;
      for (std::size_t k = 0; k < word.size(); ++k) {
        matches = matches && (peek(k) | 0x20) == word[k];
      }
      if (matches) {
        position_ += word.size();
        return !is_letter(peek()) && peek() != '(';
      }
    }
    std::size_t mantissa_digits = skip_digits();
    if (peek() == '.') {
      ++position_;
      mantissa_digits += skip_digits();
    }
    if (mantissa_digits == 0) return false;
    if (peek() == 'e' || peek() == 'E') {
      ++position_;
      if (peek() == '+' || peek() == '-') ++position_;
      if (skip_digits() == 0) return false;
    }
    return true;
  }

  std::string_view text_;
  std::size_t position_ = 0;
};

// The first line of a network file in the formats read here: 2.1, or 2.0 without scaling.
constexpr std::size_t kVersionLineLength = 13;
inline bool has_version_line(std::string_view text) {
  const std::string_view line = text.substr(0, kVersionLineLength);
  return line == "FANN_FLO_2.1\n" || line == "FANN_FLO_2.0\n";
}

}  // namespace network_file_detail

// Why the text is not a network file in the layout of the library's single-precision format (2.1,
// or 2.0 without scaling parameters) whose counts agree with each other: at least two layers,
// each with a neuron, at least one input and one output; a plain layered network (each layer
// with its bias neuron) or one with shortcut connections; the input neurons without connections,
// every other neuron with no more connections than the neurons before its layer (its previous
// layer, in a layered network), each from a neuron of an earlier layer; every list holding the
// number of entries its count states. The library reads such a text to the same numbers, and can
// run, train and save the network without reaching outside the memory it allocates for it; it
// checks none of this itself. What follows the last connection is not looked at. The answer is a
// phrase such as "line 3 does not match 'connection_rate=NUMBER'", or an empty text for a sound
// network file.
inline std::string network_text_fault(std::string_view text) {
  if (!network_file_detail::has_version_line(text)) {
    return "line 1 is neither 'FANN_FLO_2.1' nor 'FANN_FLO_2.0'";
  }
  network_file_detail::FormatScanner in(text.substr(network_file_detail::kVersionLineLength));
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
      if (!scan("(%u, %u, %f) ", {&count, &ignored})) return fault;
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
      }
    }
  }
  return std::string();
}

inline bool is_sound_network_text(std::string_view text) {
  return network_text_fault(text).empty();
}

// The network stored in the text, read by the library after the check above; name is the file
// name for the error message. The text goes to the library through a file in memory.
inline NetworkHandle load_network_text(const std::string& text, const std::string& name) {
  NetworkHandle network(nullptr, &fann_destroy);
  const std::string fault = network_text_fault(text);
  if (!fault.empty()) {
    throw std::runtime_error("File '" + name + "' is not a network file: " + fault + ".");
  }
  {
    const FileAlias file = FileAlias::in_memory();
    if (file.is_open() && file.write_all(text)) {
      network.reset(fann_create_from_file(file.name().c_str()));
    }
  }
  if (network == nullptr) throw std::runtime_error("Could not load network file '" + name + "'.");
  return network;
}

// The network stored in the named file, released with fann_destroy when the handle goes.
// A file that cannot be read, or that fails the check above or the library's own reading, is an
// error: every use of the network needs a valid one.
inline NetworkHandle load_network(const std::string& name) {
  const FileAlias file(name, O_RDONLY | O_CLOEXEC);
  // Anything but a network file (a device that never ends, say) is refused by its first line.
  std::string text;
  if (!file.is_open() || !file.read_up_to(text, network_file_detail::kVersionLineLength)) {
    throw std::runtime_error("Could not load network file '" + name + "'.");
  }
  if (!network_file_detail::has_version_line(text)) return load_network_text(text, name);
  if (!file.read_up_to(text)) {
    throw std::runtime_error("Could not load network file '" + name + "'.");
  }
  return load_network_text(text, name);
}

// The text of the network as the library saves it; name is the file name for the error message.
// The library reports no failed write, so it writes to a file in memory, and the text is checked
// whole before it is used.
inline std::string network_file_text(struct fann* network, const std::string& name) {
  const FileAlias file = FileAlias::in_memory();
  std::string text;
  if (!file.is_open() || fann_save(network, file.name().c_str()) != 0 || !file.read_up_to(text) ||
      !is_sound_network_text(text)) {
    throw std::runtime_error("Could not write file '" + name + "'.");
  }
  return text;
}
