// Line-oriented contact files: reading them into ordered sets and maps keyed by descriptor pairs,
// and writing ordered containers one element per line.
#pragma once

#include <iterator>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "auxiliaries/ChainResidueAtomDescriptor.h"
#include "io/file_descriptor.h"
#include "io/input_scanner.h"
#include "io/number_text.h"
#include "io/output_file.h"

namespace auxiliaries {

class IOUtilities {
 public:
  // Writes one map entry: the key's text form, a space, then the value.
  template <typename Map>
  static void write_map_element(std::ostream& output, const typename Map::value_type& entry) {
    output << entry.first.str() << ' ' << entry.second;
  }

  // Calls line_reader(input, file_name, container) for every line that holds more than a comment
  // ("#" to the end of the line); the line reader reads the words it needs from the line, and
  // whatever else the line holds is skipped. Every error names the file and the line.
  template <typename LineReader, typename Container>
  static void read_lines_to_container(InputScanner& input, const std::string& file_name,
                                      LineReader line_reader, Container& container) {
    do {
      if (!input.at_line_end()) line_reader(input, file_name, container);
    } while (input.next_line());
  }

  // Opens the named file and reads it with read_lines_to_container. A file that cannot be opened
  // or read is an error, so that a mistyped name never passes for an empty file.
  template <typename LineReader, typename Container>
  static void read_file_to_container(const std::string& file_name, LineReader line_reader,
                                     Container& container) {
    const FileDescriptor file = FileDescriptor::open_for_reading(file_name);
    if (!file.is_open()) {
      throw std::runtime_error("Could not open file '" + file_name + "' for reading.");
    }
    const std::string source = "file '" + file_name + "'";
    InputScanner input(file.descriptor(), source.c_str());
    read_lines_to_container(input, file_name, line_reader, container);
  }

  // Reads the contact of a line, two descriptors; a pair already in the set stays as it is.
  template <typename Set>
  static void read_line_to_set(InputScanner& input, const std::string& file_name, Set& set) {
    // Sorted files insert at the end without a search.
    set.insert(set.end(), read_contact(input, file_name));
  }

  // Reads the contact of a line and its score, a finite number that fills its word; a pair
  // already in the map keeps its score.
  template <typename Map>
  static void read_line_to_map(InputScanner& input, const std::string& file_name, Map& map) {
    ChainResidueAtomDescriptorsPair pair = read_contact(input, file_name);
    std::string_view word;
    if (!input.read_line_word(word)) {
      throw std::runtime_error("Line " + std::to_string(input.line()) + " of '" + file_name +
                               "' has no score after its two descriptors.");
    }
    double value = 0.0;
    // A leading "+" is taken, as the standard stream took it; nothing may follow the number.
    if (!parse_value_number(word, value)) {
      throw std::runtime_error("Invalid score '" + InputScanner::shown_word(word) +
                               "' on line " + std::to_string(input.word_line()) + " of '" +
                               file_name + "'.");
    }
    // Sorted files append without a search; the entry is built from the pair in place.
    auto place = map.end();
    if (!map.empty() && !(std::prev(place)->first < pair)) {
      place = map.lower_bound(pair);
      if (place != map.end() && !(pair < place->first)) return;
    }
    map.emplace_hint(place, std::move(pair), value);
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
  // The two descriptors that start a line, as a pair.
  static ChainResidueAtomDescriptorsPair read_contact(InputScanner& input,
                                                      const std::string& file_name) {
    ChainResidueAtomDescriptor descriptors[2];
    for (ChainResidueAtomDescriptor& descriptor : descriptors) {
      std::string_view word;
      if (!input.read_line_word(word)) {
        throw std::runtime_error("Line " + std::to_string(input.line()) + " of '" + file_name +
                                 "' does not start with two descriptors.");
      }
      if (!ChainResidueAtomDescriptor::from_str(std::string(word), descriptor).empty()) {
        throw std::runtime_error("Invalid descriptor '" + InputScanner::shown_word(word) +
                                 "' on line " + std::to_string(input.word_line()) + " of '" +
                                 file_name + "'.");
      }
    }
    return ChainResidueAtomDescriptorsPair(std::move(descriptors[0]), std::move(descriptors[1]));
  }
};

}  // namespace auxiliaries
