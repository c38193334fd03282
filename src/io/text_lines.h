// Small line-oriented text files read whole, and the words and numbers of one line, for the modes
// that draw the files other modes write.
#pragma once

#include <cstddef>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "io/number_text.h"

// The lines of the named file without their newlines. A file that cannot be opened or read is an
// error, so that a mistyped name never passes for an empty file.
inline std::vector<std::string> read_file_lines(const std::string& file_name) {
  std::ifstream input(file_name, std::ios::binary);
  if (!input.is_open()) {
    throw std::runtime_error("Could not open file '" + file_name + "' for reading.");
  }
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(input, line)) lines.push_back(line);
  if (input.bad() || !input.eof()) {
    throw std::runtime_error("Could not read file '" + file_name + "'.");
  }
  return lines;
}

// The whitespace-separated words of a line; views into it.
inline std::vector<std::string_view> split_words(std::string_view line) {
  constexpr std::string_view kWhitespace = " \t\n\v\f\r";
  std::vector<std::string_view> words;
  std::size_t start = line.find_first_not_of(kWhitespace);
  while (start != std::string_view::npos) {
    const std::size_t end = line.find_first_of(kWhitespace, start);
    words.push_back(line.substr(start, end == std::string_view::npos ? end : end - start));
    start = line.find_first_not_of(kWhitespace, end == std::string_view::npos ? line.size() : end);
  }
  return words;
}

// The error for a line that does not have the layout its file asks for.
inline std::runtime_error line_error(const std::string& line) {
  return std::runtime_error("Failed to read line '" + line + "'.");
}
