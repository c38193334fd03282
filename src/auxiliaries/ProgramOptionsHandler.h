// The parsed command line: option names mapped to their value texts, with typed lookups.
#pragma once

#include <algorithm>
#include <cstddef>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "io/input_scanner.h"
#include "io/number_text.h"

namespace auxiliaries {

class ProgramOptionsHandler {
 public:
  class Exception : public std::runtime_error {
   public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
  };

  // argv holds argc tokens, the program name first.
  ProgramOptionsHandler(int argc, const char* const* argv) {
    for (int i = 0; i < argc; ++i) all_arguments.emplace_back(argv[i]);
    // A token after an option name is its value; any other token without two dashes (the mode
    // name) is not an option.
    for (std::size_t i = 1; i < all_arguments.size(); ++i) {
      const std::string& token = all_arguments[i];
      if (begins_with_two_dashes(token)) {
        options[token].clear();
      } else if (i >= 2 && begins_with_two_dashes(all_arguments[i - 1])) {
        options[all_arguments[i - 1]] = token;
      }
    }
  }

  bool contains_option(const std::string& name) const { return options.count(name) > 0; }

  // The command line as given, the program name first.
  const std::vector<std::string>& arguments() const { return all_arguments; }

  // The option names of the command line in their order, repeats included.
  std::vector<std::string> option_names() const {
    std::vector<std::string> names;
    for (std::size_t i = 1; i < all_arguments.size(); ++i) {
      if (begins_with_two_dashes(all_arguments[i])) names.push_back(all_arguments[i]);
    }
    return names;
  }

  // A text option takes one word, whitespace around it aside, and refuses a value of more than
  // one; an option that names a file (--input-..., --output-..., --network, --calibration) takes
  // its whole value, since a file name may hold spaces. A value of whitespace only is invalid
  // either way.
  template <typename T>
  T argument(const std::string& name) const {
    const std::string& value = value_of(name);
    if constexpr (std::is_same_v<T, std::string>) {
      static constexpr const char* kWhitespace = " \t\n\v\f\r";
      const std::size_t start = value.find_first_not_of(kWhitespace);
      if (start == std::string::npos) {
        throw Exception("Invalid command line argument for option '" + name + "'.");
      }
      if (names_a_file(name)) return value;
      const std::size_t end = std::min(value.find_first_of(kWhitespace, start), value.size());
      if (value.find_first_not_of(kWhitespace, end) != std::string::npos) {
        throw Exception("Option '" + name + "' takes a single word, not '" +
                        InputScanner::shown_word(value) + "'.");
      }
      return value.substr(start, end - start);
    } else {
      // A number fills the whole value but for whitespace around it.
      T result{};
      if (!parse_value_number(value, result)) {
        throw Exception("Invalid command line argument for option '" + name + "'.");
      }
      return result;
    }
  }

  // The option's value, or the fallback when the option is not given at all.
  template <typename T>
  T argument_or(const std::string& name, const T& fallback) const {
    return contains_option(name) ? argument<T>(name) : fallback;
  }

  // The option's value, or the fallback when the option is not given; a value below the minimum
  // is an error.
  template <typename T>
  T argument_at_least(const std::string& name, const T& fallback, const T& minimum) const {
    const T value = argument_or<T>(name, fallback);
    if (value < minimum) {
      throw Exception("Option '" + name + "' must be at least " + std::to_string(minimum) + ".");
    }
    return value;
  }

  template <typename T>
  std::vector<T> argument_vector(const std::string& name, char separator) const {
    return convert_string_vector_to_typed_vector<T>(split_string(value_of(name), separator));
  }

  // Pieces between separators; every piece must be non-empty.
  static std::vector<std::string> split_string(const std::string& text, char separator) {
    std::vector<std::string> result;
    std::istringstream input(text);
    while (input.good()) {
      std::string piece;
      std::getline(input, piece, separator);
      if (piece.empty()) {
        throw Exception("Empty substring encountered when splitting '" + text + "'.");
      }
      result.push_back(piece);
    }
    return result;
  }

  template <typename T>
  static std::vector<T> convert_string_vector_to_typed_vector(
      const std::vector<std::string>& texts) {
    std::vector<T> result;
    result.reserve(texts.size());
    for (const std::string& text : texts) {
      std::string trimmed = text;
      const std::size_t last = trimmed.find_last_not_of(' ');
      if (last != std::string::npos) trimmed.erase(last + 1);
      T value{};
      const std::size_t length = extract_value(trimmed, value);
      if (length == 0) throw Exception("Failed to convert token '" + trimmed + "'.");
      result.push_back(value);
      if (length != trimmed.size()) throw Exception("Too many spaces in token '" + trimmed + "'.");
    }
    return result;
  }

 private:
  static bool names_a_file(const std::string& name) {
    return name.rfind("--input-", 0) == 0 || name.rfind("--output-", 0) == 0 ||
           name == "--network" || name == "--calibration";
  }

  static bool begins_with_two_dashes(const std::string& token) {
    return token.size() >= 2 && token[0] == '-' && token[1] == '-';
  }

  const std::string& value_of(const std::string& name) const {
    const auto it = options.find(name);
    if (it == options.end() || it->second.empty()) {
      throw Exception("Missing command line argument for option '" + name + "'.");
    }
    return it->second;
  }

  // Reads a value at the start of the text: a number by the rules of number_text.h (leading
  // whitespace and a "+" allowed), or the first whitespace-delimited word of a text. Returns the
  // number of characters read, 0 when nothing could be read.
  template <typename T>
  static std::size_t extract_value(const std::string& text, T& value) {
    if constexpr (std::is_arithmetic_v<T>) {
      return scan_value_number(text, value);
    } else {
      std::istringstream input(text);
      input >> value;
      if (input.fail()) return 0;
      return input.eof() ? text.size() : static_cast<std::size_t>(input.tellg());
    }
  }

  std::vector<std::string> all_arguments;
  std::map<std::string, std::string> options;
};

}  // namespace auxiliaries
