// The text rules of structure files as the reader applies them: a file's bytes are read as
// Latin-1 text (one character per byte), split into lines at every line break that text of that
// kind knows, and trimmed of its whitespace characters.
#pragma once

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace structure {

// Whitespace of Latin-1 text: the ASCII blanks, the separators 0x1c to 0x1f, NEL and NBSP.
inline bool is_text_space(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return u == ' ' || (u >= 0x09 && u <= 0x0d) || (u >= 0x1c && u <= 0x1f) || u == 0x85 ||
         u == 0xa0;
}

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

inline std::string_view strip(std::string_view text) {
  while (!text.empty() && is_text_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_text_space(text.back())) text.remove_suffix(1);
  return text;
}

inline std::string_view rstrip(std::string_view text) {
  while (!text.empty() && is_text_space(text.back())) text.remove_suffix(1);
  return text;
}

// The characters [begin, end) of a line, shorter or empty where the line ends before.
inline std::string_view slice(std::string_view text, std::size_t begin, std::size_t end) {
  if (begin >= text.size()) return {};
  return text.substr(begin, std::min(end, text.size()) - begin);
}

inline bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

inline bool is_line_break(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return u == '\n' || u == '\r' || u == 0x0b || u == 0x0c || u == 0x1c || u == 0x1d ||
         u == 0x1e || u == 0x85;
}

// The line of a text that starts at offset start, with its line break ("\r\n" is one break);
// empty at the end of the text.
inline std::string_view line_at(std::string_view text, std::size_t start) {
  // Eight characters at a time while none is below 0x1f or 0x85, the values of all line breaks:
  // (w - n * kOnes) & ~w & kHighBits is nonzero when some byte of w is below n (n <= 0x80).
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHighBits = 0x8080808080808080;
  const auto may_hold_break = [](std::uint64_t w) {
    const std::uint64_t nel = w ^ (kOnes * 0x85);
    return ((((w - kOnes * 0x1f) & ~w) | ((nel - kOnes) & ~nel)) & kHighBits) != 0;
  };
  std::size_t i = start;
  while (true) {
    while (i + 8 <= text.size()) {
      std::uint64_t word = 0;
      std::memcpy(&word, text.data() + i, 8);
      if (may_hold_break(word)) break;
      i += 8;
    }
    const std::size_t end = std::min(text.size(), i + 8);
    while (i < end && !is_line_break(text[i])) ++i;
    if (i < end || i == text.size()) break;
  }
  if (i < text.size()) i += text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
  return text.substr(start, i - start);
}

// The lines of a text, each with its line break.
inline std::vector<std::string_view> lines_with_breaks(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start < text.size(); start += lines.back().size()) {
    lines.push_back(line_at(text, start));
  }
  return lines;
}

// The line without its line break.
inline std::string_view without_break(std::string_view line) {
  while (!line.empty() && is_line_break(line.back())) {
    const bool crlf = line.size() >= 2 && line.back() == '\n' && line[line.size() - 2] == '\r';
    line.remove_suffix(crlf ? 2 : 1);
    break;
  }
  return line;
}

// The words of a text, split at whitespace.
inline std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_text_space(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !is_text_space(text[i])) ++i;
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  return words;
}

// Whether the character is a blank that pads a number column: a space or '\t' to '\r', which the
// structure library's column reader skips (other blanks would make it read 0).
inline bool is_column_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Whether the text is column blanks, an optional "-" and digits (at least one).
inline bool is_padded_integer(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_column_blank(text[i])) ++i;
  if (i < text.size() && text[i] == '-') ++i;
  const std::size_t digits = i;
  while (i < text.size() && is_digit(text[i])) ++i;
  return i == text.size() && i > digits;
}

// Whether the text is column blanks, an optional "-", digits and a point with at least one digit
// after.
inline bool is_padded_decimal(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_column_blank(text[i])) ++i;
  if (i < text.size() && text[i] == '-') ++i;
  while (i < text.size() && is_digit(text[i])) ++i;
  if (i == text.size() || text[i] != '.') return false;
  const std::size_t decimals = ++i;
  while (i < text.size() && is_digit(text[i])) ++i;
  return i == text.size() && i > decimals;
}

// The value of a text that is_padded_integer accepts; false when it does not fit 64 bits.
inline bool integer_value(std::string_view text, std::int64_t& value) {
  const std::string_view s = strip(text);
  const bool negative = !s.empty() && s.front() == '-';
  std::uint64_t magnitude = 0;
  for (std::size_t i = negative ? 1 : 0; i < s.size(); ++i) {
    if (magnitude > (UINT64_MAX - 9) / 10) return false;
    magnitude = magnitude * 10 + static_cast<std::uint64_t>(s[i] - '0');
  }
  if (magnitude > static_cast<std::uint64_t>(INT64_MAX)) return false;
  value = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
  return true;
}

// The value of a real-number word: an optional sign and digits with an optional point and
// exponent (single underscores may join digits), or inf, infinity or nan in any case.
inline bool real_value(std::string_view word, double& value) {
  std::string plain;
  std::size_t i = 0;
  if (i < word.size() && (word[i] == '+' || word[i] == '-')) plain.push_back(word[i++]);
  std::string rest;
  for (std::size_t k = i; k < word.size(); ++k) {
    rest.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(word[k]))));
  }
  if (rest == "inf" || rest == "infinity" || rest == "nan") {
    value = std::strtod((plain + rest).c_str(), nullptr);
    return true;
  }
  // Digits, each underscore between two digits.
  const auto digits = [&](std::size_t& k) {
    const std::size_t start = k;
    while (k < word.size()) {
      if (is_digit(word[k])) {
        plain.push_back(word[k++]);
      } else if (word[k] == '_' && k > start && is_digit(word[k - 1]) && k + 1 < word.size() &&
                 is_digit(word[k + 1])) {
        ++k;
      } else {
        break;
      }
    }
    return k > start;
  };
  bool mantissa = digits(i);
  if (i < word.size() && word[i] == '.') {
    plain.push_back(word[i++]);
    mantissa = digits(i) || mantissa;
  }
  if (!mantissa) return false;
  if (i < word.size() && (word[i] == 'e' || word[i] == 'E')) {
    plain.push_back(word[i++]);
    if (i < word.size() && (word[i] == '+' || word[i] == '-')) plain.push_back(word[i++]);
    if (!digits(i)) return false;
  }
  if (i != word.size()) return false;
  value = std::strtod(plain.c_str(), nullptr);
  return true;
}

inline bool is_ascii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// The Latin-1 text as UTF-8, the form in which the structure library takes text.
inline std::string latin1_to_utf8(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (const char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x80) {
      result.push_back(c);
    } else {
      result.push_back(static_cast<char>(0xc0 | (u >> 6)));
      result.push_back(static_cast<char>(0x80 | (u & 0x3f)));
    }
  }
  return result;
}

}  // namespace structure
