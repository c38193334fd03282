// How a pattern code is presented to a network: the input vector of its 49 grid cells, and the
// teaching-data file of labelled examples in FANN's training-data text layout.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "io/buffered_writer.h"
#include "io/output_file.h"

constexpr unsigned kInputCount = 49;

using InputVector = std::array<float, kInputCount>;

// Element i is +1 when bit i of the code is set and -1 when it is clear; bits 49..63 play no part.
inline void fill_input_vector(std::uint64_t code, InputVector& values) {
  for (unsigned i = 0; i < kInputCount; ++i) values[i] = ((code >> i) & 1) != 0 ? 1.0f : -1.0f;
}

inline InputVector input_vector(std::uint64_t code) {
  InputVector values;
  fill_input_vector(code, values);
  return values;
}

// Appends the input line of a code: the 49 elements of its input vector as the texts "1" and
// "-1", separated by one space, then "\n".
inline void append_input_line(std::uint64_t code, std::string& text) {
  // The text of one grid row of 7 cells, for each of the 128 rows, with its length.
  struct RowTexts {
    std::array<std::array<char, 20>, 128> text{};
    std::array<unsigned char, 128> length{};
  };
  static const RowTexts rows = [] {
    RowTexts result;
    for (unsigned row = 0; row < 128; ++row) {
      unsigned length = 0;
      for (unsigned cell = 0; cell < 7; ++cell) {
        if (cell > 0) result.text[row][length++] = ' ';
        if (((row >> cell) & 1) == 0) result.text[row][length++] = '-';
        result.text[row][length++] = '1';
      }
      result.length[row] = static_cast<unsigned char>(length);
    }
    return result;
  }();
  for (unsigned row = 0; row < 7; ++row) {
    const unsigned cells = static_cast<unsigned>(code >> (7 * row)) & 127;
    text.append(rows.text[cells].data(), rows.length[cells]);
    text.push_back(row < 6 ? ' ' : '\n');
  }
}

// A negative code that stands for no negative: its positive is written as a lone example. No
// mutant is ever 0, since a mutant keeps the set cells of its source's grid part.
constexpr std::uint64_t kNoNegative = 0;

// Writes the teaching-data file `name`: the header "<examples> 49 1", then for each of the count
// pair indices from position first of pair_indices, the positive code's input line and "1" and,
// unless the negative code is kNoNegative, the negative code's input line and "-1". Both code
// lists must hold every pair index used.
inline void write_teaching_data_file(const std::string& name,
                                     const std::vector<std::uint64_t>& positives,
                                     const std::vector<std::uint64_t>& negatives,
                                     const std::vector<std::size_t>& pair_indices,
                                     std::size_t first, std::size_t count) {
  std::size_t examples = count;
  for (std::size_t position = first; position < first + count; ++position) {
    examples += negatives[pair_indices[position]] != kNoNegative;
  }
  OutputFile file(name);
  BufferedWriter writer(file.stream());
  writer.integer(examples).text(" 49 1\n");
  std::string line;
  for (std::size_t position = first; position < first + count; ++position) {
    const std::size_t pair = pair_indices[position];
    line.clear();
    append_input_line(positives[pair], line);
    line.append("1\n");
    if (negatives[pair] != kNoNegative) {
      append_input_line(negatives[pair], line);
      line.append("-1\n");
    }
    writer.text(line);
  }
  writer.flush();
  file.close();
}
