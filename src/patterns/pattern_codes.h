// Pattern codes: a 7 x 7 grid of cells packed into the low 49 bits of a 64-bit integer, and
// pattern streams, one decimal code per line.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "auxiliaries/ChainResidueAtomDescriptor.h"
#include "io/buffered_writer.h"
#include "io/input_scanner.h"

constexpr std::uint64_t kPatternMask = (std::uint64_t{1} << 49) - 1;
constexpr std::uint64_t kCentreCell = std::uint64_t{1} << 24;

// Set cells among the 49, centre included; bits 49..63 are ignored.
inline std::uint32_t bitcount(std::uint64_t code) {
  return static_cast<std::uint32_t>(std::bitset<64>(code & kPatternMask).count());
}

// Calls f(code) for every non-zero code of the pattern stream on the descriptor (standard input by
// default), in input order. A word that is not a pattern code is an error that names it and its
// line.
template <typename F>
void for_each_pattern_code(F f, int descriptor = 0) {
  InputScanner input(descriptor);
  input.for_each_code([&f](std::uint64_t code) {
    if (code != 0) f(code);
  });
}

// Calls f(code) for every non-zero code of the pattern stream, in input order, as
// for_each_pattern_code does, but a few codes behind the reading: as each code is read, its slot
// in table (a CodeTable that f looks the codes up in) starts loading, so that the waits for
// memory of the lookups of a batch overlap instead of following one another.
template <typename Table, typename F>
void for_each_pattern_code_prefetched(const Table& table, F f, int descriptor = 0) {
  constexpr std::size_t kBatch = 16;
  std::uint64_t batch[kBatch];
  std::size_t size = 0;
  for_each_pattern_code(
      [&](std::uint64_t code) {
        table.prefetch(code);
        batch[size++] = code;
        if (size == kBatch) {
          for (const std::uint64_t held : batch) f(held);
          size = 0;
        }
      },
      descriptor);
  for (std::size_t i = 0; i < size; ++i) f(batch[i]);
}

// Calls f(first, second, code) for every annotated record on the descriptor (standard input by
// default), in input order: two descriptors, such as the two sites of a contact, and a pattern
// code, codes of 0 included. A descriptor or code that does not read, and a record cut short by
// the end of input, are errors that name the line.
template <typename F>
void for_each_pattern_record(F f, int descriptor = 0) {
  InputScanner input(descriptor);
  const auto incomplete = [&input] {
    return std::runtime_error("Incomplete record on line " + std::to_string(input.word_line()) +
                              ".");
  };
  // Reads one descriptor into field; false at the end of input.
  std::string_view word;
  const auto read_descriptor = [&input, &word](std::string& field) {
    if (!input.read_word(word)) return false;
    field.assign(word);
    if (!auxiliaries::ChainResidueAtomDescriptor::is_descriptor_text(field)) {
      throw std::runtime_error("Invalid descriptor '" + InputScanner::shown_word(field) +
                               "' on line " + std::to_string(input.word_line()) + ".");
    }
    return true;
  };
  std::string first;
  std::string second;
  std::uint64_t code = 0;
  while (read_descriptor(first)) {
    if (!read_descriptor(second) || !input.read_code(code)) throw incomplete();
    f(first, second, code);
  }
}

// The whole pattern stream on standard input (or another descriptor), in input order, duplicates kept.
inline std::vector<std::uint64_t> read_pattern_codes(int descriptor = 0) {
  std::vector<std::uint64_t> codes;
  for_each_pattern_code([&codes](std::uint64_t code) { codes.push_back(code); }, descriptor);
  return codes;
}

// Writes codes as a pattern stream through a buffer of its own. The caller must call flush()
// after the last code: the destructor does not, so that a failing stream can throw.
class PatternCodeWriter {
 public:
  explicit PatternCodeWriter(std::ostream& output) : writer_(output) {}

  void write(std::uint64_t code) { writer_.integer(code).character('\n'); }
  void flush() { writer_.flush(); }

 private:
  BufferedWriter writer_;
};

// Writes each code in list order as one line of a pattern stream.
inline void write_pattern_codes(const std::vector<std::uint64_t>& codes, std::ostream& output) {
  PatternCodeWriter writer(output);
  for (const std::uint64_t code : codes) writer.write(code);
  writer.flush();
}
