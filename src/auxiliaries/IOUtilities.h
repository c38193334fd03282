// Line-oriented contact files: reading them into ordered sets and maps keyed by descriptor pairs,
// and writing ordered containers one element per line.
#pragma once

#include <cstddef>
#include <fstream>
#include <istream>
#include <iterator>
#include <ostream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <utility>

#include "auxiliaries/ChainResidueAtomDescriptor.h"
#include "io/output_file.h"

namespace auxiliaries {

class IOUtilities {
 public:
  // Writes one map entry: the key's text form, a space, then the value.
  template <typename Map>
  static void write_map_element(std::ostream& output, const typename Map::value_type& entry) {
    output << entry.first.str() << ' ' << entry.second;
  }

  // Calls line_reader(line stream, container) for every line that holds more than a comment
  // ("#" to the end of the line) and throws "Failed to read line '...'." when it returns false.
  template <typename LineReader, typename Container>
  static void read_lines_to_container(std::istream& input, LineReader line_reader,
                                      Container& container) {
    std::string line;
    LineBuffer line_buffer;
    std::istream line_input(&line_buffer);
    while (input.good()) {
      std::getline(input, line);
      if (line.empty()) continue;
      const std::size_t comment = line.find('#');
      if (comment != std::string::npos) {
        line.erase(comment);
        if (line.empty()) continue;
      }
      line_buffer.reset(line);
      line_input.clear();
      if (!line_reader(line_input, container)) {
        throw std::runtime_error("Failed to read line '" + line + "'.");
      }
    }
  }

  // Opens the named file and reads it with read_lines_to_container. A file that cannot be opened
  // or read is an error, so that a mistyped name never passes for an empty file.
  template <typename LineReader, typename Container>
  static void read_file_to_container(const std::string& file_name, LineReader line_reader,
                                     Container& container) {
    std::ifstream input(file_name, std::ios::binary);
    if (!input.is_open()) {
      throw std::runtime_error("Could not open file '" + file_name + "' for reading.");
    }
    read_lines_to_container(input, line_reader, container);
    if (input.bad()) throw std::runtime_error("Could not read file '" + file_name + "'.");
  }

  // Reads one descriptor pair; a pair already in the set stays as it is.
  template <typename Set>
  static bool read_line_to_set(std::istream& input, Set& set) {
    ChainResidueAtomDescriptorsPair pair;
    input >> pair;
    if (input.fail() || input.bad()) return false;
    // Sorted files insert at the end without a search.
    set.insert(set.end(), std::move(pair));
    return true;
  }

  // Reads one descriptor pair and one number; a pair already in the map keeps its number.
  template <typename Map>
  static bool read_line_to_map(std::istream& input, Map& map) {
    ChainResidueAtomDescriptorsPair pair;
    double value = 0.0;
    input >> pair >> value;
    if (input.fail() || input.bad()) return false;
    // Sorted files append without a search; the entry is built from the pair in place.
    auto place = map.end();
    if (!map.empty() && !(std::prev(place)->first < pair)) {
      place = map.lower_bound(pair);
      if (place != map.end() && !(pair < place->first)) return true;
    }
    map.emplace_hint(place, std::move(pair), value);
    return true;
  }

  // Writes the elements in container order, each on a line of its own. An empty file name writes
  // nothing.
  template <typename Container, typename ElementWriter>
  static void write_container_to_file(const Container& container, ElementWriter element_writer,
                                      const std::string& file_name) {
    if (file_name.empty()) return;
    OutputFile file(file_name);
    std::ostream& output = file.stream();
    for (const auto& element : container) {
      if (!output.good()) break;
      element_writer(output, element);
      output.put('\n');
    }
    file.close();
  }

 private:
  // Lets a stream read a line in place, as a string stream would read a copy of it.
  class LineBuffer : public std::streambuf {
   public:
    void reset(std::string& line) { setg(line.data(), line.data(), line.data() + line.size()); }
  };
};

}  // namespace auxiliaries
