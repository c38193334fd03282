// Lists of paths, one a line, that modes read instead of taking every path on the command line
// (whose length the system bounds).
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// The paths of a list ("-" for standard input), one a line, in their order; `what` names what
// they are ("structure files"). A line is a whole path, spaces at either end included; the last
// line may lack its line feed. An empty line, a line that ends in a carriage return and a NUL
// byte are errors that name the line: nothing is guessed.
inline std::vector<std::string> read_path_list(const std::string& list, const std::string& what) {
  const std::string shown = list == "-" ? "standard input" : "'" + list + "'";
  std::string text;
  if (list == "-") {
    // Standard input throws on a failed read (main sets its exceptions).
    text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else {
    struct stat status {};
    if (::stat(list.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
      throw std::runtime_error("The list of " + what + " " + shown + " is a folder.");
    }
    std::ifstream input(list, std::ios::binary);
    if (!input.is_open()) {
      throw std::runtime_error("Could not open the list of " + what + " " + shown + ".");
    }
    text.assign(std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>());
    if (input.bad()) throw std::runtime_error("Could not read the list of " + what + " " + shown + ".");
  }
  std::vector<std::string> paths;
  std::size_t start = 0;
  for (std::size_t line = 1; start < text.size(); ++line) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string path = text.substr(start, end - start);
    const std::string where = "Line " + std::to_string(line) + " of the list of " + what + " " + shown;
    if (path.empty()) {
      throw std::runtime_error(where + " is empty; the list names one path a line.");
    }
    if (path.back() == '\r') {
      throw std::runtime_error(where + " ends in a carriage return; end the lines with a line "
                               "feed alone.");
    }
    if (path.find('\0') != std::string::npos) {
      throw std::runtime_error(where + " holds a NUL byte; the list names one path a line, "
                               "each ended by a line feed.");
    }
    paths.push_back(path);
    start = end + 1;
  }
  return paths;
}

// The paths named on the command line followed by those of the list file, when one is given.
inline std::vector<std::string> with_listed_paths(std::vector<std::string> named,
                                                  const std::optional<std::string>& list,
                                                  const std::string& what) {
  if (list) {
    std::vector<std::string> listed = read_path_list(*list, what);
    named.insert(named.end(), std::make_move_iterator(listed.begin()),
                 std::make_move_iterator(listed.end()));
  }
  return named;
}
