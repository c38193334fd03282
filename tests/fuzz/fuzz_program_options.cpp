// Fuzz target: the option handler. The bytes, cut at every zero byte, are the command line after
// the program name; every typed question about every option on it must either answer or throw
// the handler's own exception with one of its messages.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "auxiliaries/ProgramOptionsHandler.h"
#include "fuzz_support.h"

using auxiliaries::ProgramOptionsHandler;

namespace {

bool starts_with(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

bool names_a_file(const std::string& name) {
  return starts_with(name, "--input-") || starts_with(name, "--output-");
}

bool is_handler_message(const std::string& message, const std::string& name) {
  return message == "Missing command line argument for option '" + name + "'." ||
         message == "Invalid command line argument for option '" + name + "'." ||
         starts_with(message, "Empty substring encountered when splitting '") ||
         starts_with(message, "Failed to convert token '") ||
         starts_with(message, "Too many spaces in token '") ||
         starts_with(message, "Option '" + name + "' takes a single word, not '");
}

// The value the handler keeps for a name: the token after its last occurrence, unless that token
// is an option name itself.
std::string value_of(const std::vector<std::string>& tokens, const std::string& name) {
  std::string value;
  for (std::size_t i = 1; i < tokens.size(); ++i) {
    if (tokens[i] != name) continue;
    value.clear();
    if (i + 1 < tokens.size() && !starts_with(tokens[i + 1], "--")) value = tokens[i + 1];
  }
  return value;
}

template <typename F>
void expect_answer_or_handler_error(const std::string& name, F f) {
  try {
    f();
  } catch (const ProgramOptionsHandler::Exception& e) {
    FUZZ_CHECK(is_handler_message(e.what(), name));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> tokens{"cpann"};
  std::string token;
  for (std::size_t i = 0; i < size && tokens.size() < 64; ++i) {
    if (data[i] == 0) {
      tokens.push_back(token);
      token.clear();
    } else {
      token.push_back(static_cast<char>(data[i]));
    }
  }
  if (tokens.size() < 64) tokens.push_back(token);
  std::vector<const char*> argv;
  for (const std::string& t : tokens) argv.push_back(t.c_str());
  const ProgramOptionsHandler options(static_cast<int>(argv.size()), argv.data());

  std::set<std::string> names{"--random-seed", "--hidden-neurons", "--threshold"};
  for (std::size_t i = 1; i < tokens.size(); ++i) {
    if (starts_with(tokens[i], "--")) names.insert(tokens[i]);
  }
  for (const std::string& name : names) {
    const bool present = options.contains_option(name);
    expect_answer_or_handler_error(name, [&] {
      options.argument<std::uint32_t>(name);
      FUZZ_CHECK(present);
    });
    expect_answer_or_handler_error(name, [&] { options.argument<double>(name); });
    expect_answer_or_handler_error(name, [&] {
      const std::string word = options.argument<std::string>(name);
      FUZZ_CHECK(!word.empty());
      // A file-name option keeps its whole value, spaces included, but never whitespace alone;
      // any other text option gives its one word, and a value of more words is refused.
      const std::string value = value_of(tokens, name);
      if (names_a_file(name)) {
        FUZZ_CHECK(word == value);
        FUZZ_CHECK(word.find_first_not_of(" \t\n\v\f\r") != std::string::npos);
      } else {
        const std::size_t start = value.find_first_not_of(" \t\n\v\f\r");
        FUZZ_CHECK(start != std::string::npos);
        const std::size_t end = value.find_last_not_of(" \t\n\v\f\r") + 1;
        FUZZ_CHECK(word == value.substr(start, end - start));
        FUZZ_CHECK(word.find_first_of(" \t\n\v\f\r") == std::string::npos);
      }
    });
    // A value of more than one word is refused for every text option but a file name.
    const std::string value = value_of(tokens, name);
    const std::size_t start = value.find_first_not_of(" \t\n\v\f\r");
    if (!names_a_file(name) && start != std::string::npos &&
        value.find_first_of(" \t\n\v\f\r", start) <
            value.find_last_not_of(" \t\n\v\f\r")) {
      std::string message;
      try {
        options.argument<std::string>(name);
      } catch (const ProgramOptionsHandler::Exception& e) {
        message = e.what();
      }
      FUZZ_CHECK(starts_with(message, "Option '" + name + "' takes a single word, not '"));
    }
    expect_answer_or_handler_error(name, [&] {
      const std::vector<std::uint32_t> values = options.argument_vector<std::uint32_t>(name, ';');
      FUZZ_CHECK(!values.empty());
    });
  }
  return 0;
}
