// A model of the contact-file rules for the fuzz targets of the contact and scored-contact
// readers: lines end at a newline, a "#" starts a comment, a line with nothing before its comment
// is skipped, words are split at whitespace, and a line needs two descriptors (and, in a scored
// file, a score after them); words after those are ignored. Also the one-token change of the
// differential property: a word made malformed must leave the result as it was or fail with one
// line that names the line of that word.
#pragma once

#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "auxiliaries/ChainResidueAtomDescriptor.h"
#include "io/input_scanner.h"

namespace contact_file_model {

struct Word {
  std::size_t start;  // offset in the text
  std::string text;
  std::size_t line;
};

inline bool is_space(char c) {
  return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// The lines of the text, each cut at its "#": their words, and whether anything is left.
struct Line {
  std::vector<Word> words;
  bool empty = true;
};

inline std::vector<Line> lines_of(const std::string& text) {
  std::vector<Line> lines(1);
  bool comment = false;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '\n') {
      lines.emplace_back();
      comment = false;
      ++i;
    } else if (comment || c == '#') {
      comment = true;
      ++i;
    } else if (is_space(c)) {
      lines.back().empty = false;
      ++i;
    } else {
      const std::size_t start = i;
      while (i < text.size() && !is_space(text[i]) && text[i] != '#') ++i;
      lines.back().empty = false;
      lines.back().words.push_back({start, text.substr(start, i - start), lines.size()});
    }
  }
  return lines;
}

// Every word of the text outside comments, in order.
inline std::vector<Word> words_of(const std::string& text) {
  std::vector<Word> words;
  for (const Line& line : lines_of(text)) words.insert(words.end(), line.words.begin(), line.words.end());
  return words;
}

inline bool is_descriptor(const std::string& word) {
  auxiliaries::ChainResidueAtomDescriptor descriptor;
  return auxiliaries::ChainResidueAtomDescriptor::from_str(word, descriptor).empty();
}

// How the model reads a score word.
enum class Score { kValid, kInvalid, kEither };

// A decimal number with an optional "+" or "-", a fraction and an exponent, whose value is
// finite; at the edges of the range either answer is taken.
inline Score score_of(const std::string& word, double& value) {
  static const std::regex number(R"((\+|-)?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?)");
  if (!std::regex_match(word, number)) return Score::kInvalid;
  errno = 0;
  value = std::strtod(word.c_str(), nullptr);
  if (errno == ERANGE || !std::isfinite(value)) return Score::kEither;
  return Score::kValid;
}

// The word with "junk" after it or "0x" before it, which no descriptor or score allows.
inline std::string with_malformed_word(const std::string& text, const Word& word, bool before) {
  std::string changed = text;
  if (before) {
    changed.insert(word.start, "0x");
  } else {
    changed.insert(word.start + word.text.size(), "junk");
  }
  return changed;
}

// Whether a message is one line that names the line of the word.
inline bool names_line(const std::string& message, std::size_t line) {
  const std::string number = std::to_string(line);
  return message.find('\n') == std::string::npos &&
         (message.find("on line " + number + " of '") != std::string::npos ||
          message.rfind("Line " + number + " of '", 0) == 0);
}

}  // namespace contact_file_model
