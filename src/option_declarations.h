// The options of a mode, declared once as data: the mode's help text lists them, and the command
// line may give no other.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "auxiliaries/ProgramOptionsHandler.h"
#include "io/number_text.h"

// One option of a mode.
struct OptionDeclaration {
  const char* name;           // with its two leading dashes
  const char* value;          // what the help calls the value, such as "FILE"; empty for a switch
  const char* kind;           // "text", "number", "unsigned integer", "switch", ...
  const char* default_value;  // as the help shows it; nullptr for a required option
  const char* meaning;        // lines separated by "\n", without indentation or a final "\n"
};

// The help of a mode: the text before its option list, the options, and one example.
struct ModeHelp {
  const char* description;  // first line, blank line, paragraphs, and a closing blank line
  std::vector<OptionDeclaration> options;
  const char* example;  // command lines indented by 2 spaces, each ending in "\n"
  // What the mode takes besides options, such as "FILE..." (tokens that are neither an option
  // name nor the value after one); nullptr when it takes nothing else.
  const char* operands = nullptr;
};

// The option that seeds the random generator, which every mode takes; the general help lists it.
inline const OptionDeclaration kRandomSeedOption = {
    "--random-seed", "N", "unsigned integer", "1",
    "Seed of the random generator, set before the mode runs."};

// Options that every mode takes besides its own.
inline const std::vector<std::string_view>& options_of_every_mode() {
  static const std::vector<std::string_view> names{kRandomSeedOption.name, "--help"};
  return names;
}

// The entry of one option in a help text: its name, value, kind and default, then its meaning.
inline void write_option_help(const OptionDeclaration& option, std::ostream& output) {
  output << "  " << option.name;
  if (*option.value != '\0') output << ' ' << option.value;
  output << "  " << option.kind << ", ";
  if (option.default_value == nullptr) {
    output << "required";
  } else {
    output << "default " << option.default_value;
  }
  output << '\n';
  std::string_view meaning = option.meaning;
  while (!meaning.empty()) {
    const std::size_t end = std::min(meaning.find('\n'), meaning.size());
    output << "        " << meaning.substr(0, end) << '\n';
    meaning.remove_prefix(std::min(end + 1, meaning.size()));
  }
}

// The whole help text of a mode after its usage line.
inline void write_mode_help_text(const ModeHelp& help, std::ostream& output) {
  output << help.description << "Options:\n";
  for (const OptionDeclaration& option : help.options) write_option_help(option, output);
  output << "\nExample:\n" << help.example;
}

// The kind that a declaration states for an option read as T.
template <typename T>
constexpr std::string_view declared_kind() {
  if constexpr (std::is_same_v<T, std::uint32_t>) {
    return "unsigned integer";
  } else if constexpr (std::is_same_v<T, double>) {
    return "number";
  } else {
    static_assert(std::is_same_v<T, std::string>, "options are read as these three types");
    return "text";
  }
}

// The declared default of an option, read as T by the rules of a value given on the command line;
// for a text, the default "empty" stands for the empty text. The help shows the same default, so
// that the two cannot differ. An option whose declaration states another kind, or a default that
// does not read as one, is a fault of the declaration.
template <typename T>
T declared_default(const OptionDeclaration& option) {
  const auto fault = [&option](const char* what) {
    return std::logic_error("The declaration of option '" + std::string(option.name) + "' " + what +
                            ".");
  };
  if (option.kind != declared_kind<T>()) throw fault("states another kind of value");
  if (option.default_value == nullptr) throw fault("has no default");
  const std::string_view text = option.default_value;
  if constexpr (std::is_same_v<T, std::string>) {
    return text == "empty" ? std::string() : std::string(text);
  } else {
    T value{};
    if (!parse_value_number(text, value)) throw fault("has a default that is not a value");
    return value;
  }
}

// The declaration of a mode's option, or of the option every mode takes.
inline const OptionDeclaration& declaration_of(const ModeHelp& help, std::string_view name) {
  for (const OptionDeclaration& option : help.options) {
    if (name == option.name) return option;
  }
  if (name == kRandomSeedOption.name) return kRandomSeedOption;
  throw std::logic_error("Option '" + std::string(name) + "' is not declared.");
}

// The value of a declared option, or its declared default when the option is not given.
template <typename T>
T declared_argument(const auxiliaries::ProgramOptionsHandler& options, const ModeHelp& help,
                    const std::string& name) {
  // The default is read even when the option is given, so that every run checks it.
  const T fallback = declared_default<T>(declaration_of(help, name));
  return options.contains_option(name) ? options.argument<T>(name) : fallback;
}

// As declared_argument; a value below the minimum is an error.
template <typename T>
T declared_argument_at_least(const auxiliaries::ProgramOptionsHandler& options,
                             const ModeHelp& help, const std::string& name, const T& minimum) {
  return options.argument_at_least<T>(name, declared_default<T>(declaration_of(help, name)),
                                      minimum);
}

// The number of single-character insertions, deletions and substitutions that turn a into b.
inline std::size_t edit_distance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// Throws for the first given option name that the mode does not take. A name such as
// "--threshold=0.5" that joins a value to it is refused as such; a name within a small edit
// distance of a declared one is answered with the closest, the first of equals in declaration
// order.
inline void check_option_names(const std::string& mode, const ModeHelp& help,
                               const std::vector<std::string>& given) {
  std::vector<std::string_view> known;
  for (const OptionDeclaration& option : help.options) known.emplace_back(option.name);
  for (const std::string_view name : options_of_every_mode()) known.push_back(name);
  for (const std::string& name : given) {
    if (std::find(known.begin(), known.end(), name) != known.end()) continue;
    const std::size_t equals = name.find('=');
    if (equals != std::string::npos) {
      throw auxiliaries::ProgramOptionsHandler::Exception(
          "Option '" + name +
          "' joins its value with '=': options take their value as the "
          "next argument, as in '" +
          name.substr(0, equals) + " " + name.substr(equals + 1) + "'.");
    }
    constexpr std::size_t kLargestSlip = 2;
    std::string_view closest;
    std::size_t closest_distance = kLargestSlip + 1;
    for (const std::string_view candidate : known) {
      const std::size_t distance = edit_distance(name, candidate);
      if (distance < closest_distance) {
        closest = candidate;
        closest_distance = distance;
      }
    }
    std::string message = "Unknown option '" + name + "' for mode '" + mode + "'.";
    if (!closest.empty()) message += " Did you mean '" + std::string(closest) + "'?";
    throw auxiliaries::ProgramOptionsHandler::Exception(message);
  }
}

namespace option_declarations_detail {

inline bool is_option_name(const std::string& token) {
  return token.size() >= 2 && token[0] == '-' && token[1] == '-';
}

inline bool is_switch(const ModeHelp& help, const std::string& name) {
  if (name == "--help") return true;
  for (const OptionDeclaration& option : help.options) {
    if (name == option.name) return *option.value == '\0';
  }
  return false;
}

}  // namespace option_declarations_detail

// The operands of a mode that takes them: the tokens after the mode name that are neither an
// option name nor the value that follows a name, in their order.
inline std::vector<std::string> mode_operands(const ModeHelp& help,
                                              const std::vector<std::string>& arguments) {
  using namespace option_declarations_detail;
  std::vector<std::string> operands;
  bool takes_value = false;
  for (std::size_t i = 2; i < arguments.size(); ++i) {
    const std::string& token = arguments[i];
    if (is_option_name(token)) {
      takes_value = !is_switch(help, token);
    } else if (takes_value) {
      takes_value = false;
    } else {
      operands.push_back(token);
    }
  }
  return operands;
}

// Throws for a token after the mode name that is neither an option name nor the one value that
// follows a name: a value after a switch (such as "--annotated 0", which would still turn it on),
// or a second value (such as "--hidden-neurons 32 64", whose 64 would be lost).
// A mode that takes operands takes any such token as one.
inline void check_option_values(const std::string& mode, const ModeHelp& help,
                                const std::vector<std::string>& arguments) {
  const auto is_switch = [&help](const std::string& name) {
    return option_declarations_detail::is_switch(help, name);
  };
  bool takes_value = false;
  for (std::size_t i = 2; i < arguments.size(); ++i) {
    const std::string& token = arguments[i];
    if (token.size() >= 2 && token[0] == '-' && token[1] == '-') {
      takes_value = !is_switch(token);
    } else if (takes_value) {
      takes_value = false;
    } else if (help.operands != nullptr) {
      continue;
    } else if (is_switch(arguments[i - 1])) {
      throw auxiliaries::ProgramOptionsHandler::Exception(
          "Option '" + arguments[i - 1] + "' is a switch and takes no value, but '" + token +
          "' follows it.");
    } else {
      throw auxiliaries::ProgramOptionsHandler::Exception(
          "Unexpected argument '" + token + "' for mode '" + mode +
          "': after the mode come option names, each followed by its one value.");
    }
  }
}
