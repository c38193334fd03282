// Reads a file descriptor (standard input, for the modes) in large blocks as whitespace-separated
// words, counting lines, without the cost of one stream call per word.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "io/number_text.h"

class InputScanner {
 public:
  // Reads from the given file descriptor, standard input by default; a read error names the
  // input by its source.
  explicit InputScanner(int descriptor = STDIN_FILENO, const char* source = "standard input")
      : descriptor_(descriptor), source_(source), buffer_(1 << 16) {}

  // Skips whitespace; returns false when the input ends first.
  bool skip_whitespace() {
    for (;;) {
      while (position_ < end_) {
        const char c = buffer_[position_];
        if (!is_whitespace(c)) return true;
        if (c == '\n') ++line_;
        ++position_;
      }
      if (!refill()) return false;
    }
  }

  // Extracts one whitespace-delimited word, a view that stays valid until the next word is read;
  // returns false at the end of input.
  bool read_word(std::string_view& word) {
    if (!skip_whitespace()) return false;
    word_line_ = line_;
    const std::size_t start = position_;
    while (position_ < end_ && !is_whitespace(buffer_[position_])) ++position_;
    if (position_ < end_) {
      word = std::string_view(buffer_.data() + start, position_ - start);
      return true;
    }
    // The word may go on in the next block.
    long_word_.assign(buffer_.data() + start, end_ - start);
    position_ = end_;
    while (available() && !is_whitespace(buffer_[position_])) {
      long_word_.push_back(buffer_[position_++]);
    }
    word = long_word_;
    return true;
  }

  // Extracts one pattern code: a word of decimal digits with a value up to 2^64 - 1. Returns false
  // at the end of input and throws for any other word, naming it and its line.
  bool read_code(std::uint64_t& code) {
    if (!skip_whitespace()) return false;
    // The common word, at most 19 digits (always below 2^64) and its end in this block, is read
    // in place; any other goes through the word reader.
    std::size_t end = position_;
    std::uint64_t value = 0;
    while (end < end_ && end - position_ < 20) {
      const unsigned digit = static_cast<unsigned char>(buffer_[end]) - unsigned{'0'};
      if (digit > 9) break;
      value = value * 10 + digit;
      ++end;
    }
    if (end > position_ && end - position_ < 20 && end < end_ && is_whitespace(buffer_[end])) {
      word_line_ = line_;
      position_ = end;
      code = value;
      return true;
    }
    std::string_view word;
    if (!read_word(word)) return false;
    if (!parse_integer(word, code)) {
      throw std::runtime_error("Invalid pattern code '" + shown_word(word) + "' on line " +
                               std::to_string(word_line_) + ".");
    }
    return true;
  }

  // Calls f(code) for every word up to the end of input, each read as read_code reads it, and
  // throws as it does for a word that is not a pattern code. The plain words of a block (at most
  // 19 digits, with whitespace after them in the same block) are read in one tight loop; any
  // other word goes through read_code.
  template <typename F>
  void for_each_code(F f) {
    std::uint64_t code = 0;
    for (;;) {
      read_plain_codes(f);
      if (!read_code(code)) return;
      f(code);
    }
  }

  // A word as an error message shows it: control characters as \xNN, so that the one error line
  // stays one printable line, and at most 80 bytes of it, then "...".
  static std::string shown_word(std::string_view word) {
    constexpr std::size_t kLongest = 80;
    static const char kHex[] = "0123456789abcdef";
    std::string shown;
    for (const char c : word.substr(0, kLongest)) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20 || byte == 0x7f) {
        shown += "\\x";
        shown += kHex[byte >> 4];
        shown += kHex[byte & 0xf];
      } else {
        shown += c;
      }
    }
    if (word.size() > kLongest) shown += "...";
    return shown;
  }

  // The line of the last word read, counted from 1.
  std::uint64_t word_line() const { return word_line_; }

  // Line by line, for files of one record per line in which "#" starts a comment that runs to
  // the end of its line. Each line is read with at_line_end and read_line_word, then left with
  // next_line.

  // The line reached, counted from 1.
  std::uint64_t line() const { return line_; }

  // Whether the current line ends where reading stands: at a newline, a "#" or the end of input.
  bool at_line_end() {
    if (!available()) return true;
    const char c = buffer_[position_];
    return c == '\n' || c == '#';
  }

  // Extracts the next word of the current line, which ends at whitespace or a "#"; returns false
  // when the line or its comment begins first. The view stays valid until the next word is read.
  bool read_line_word(std::string_view& word) {
    for (;;) {
      if (!available()) return false;
      const char c = buffer_[position_];
      if (c == '\n' || c == '#') return false;
      if (!is_whitespace(c)) break;
      ++position_;
    }
    word_line_ = line_;
    const std::size_t start = position_;
    while (position_ < end_ && !ends_line_word(buffer_[position_])) ++position_;
    if (position_ < end_) {
      word = std::string_view(buffer_.data() + start, position_ - start);
      return true;
    }
    // The word may go on in the next block.
    long_word_.assign(buffer_.data() + start, end_ - start);
    position_ = end_;
    while (available() && !ends_line_word(buffer_[position_])) {
      long_word_.push_back(buffer_[position_++]);
    }
    word = long_word_;
    return true;
  }

  // Skips the rest of the current line, its comment and newline included; returns false when no
  // line follows.
  bool next_line() {
    while (available()) {
      if (buffer_[position_++] == '\n') {
        ++line_;
        return available();
      }
    }
    return false;
  }

 private:
  // Reads the plain codes from where reading stands, calling f for each, up to the first other
  // word or the last whitespace of the block, whichever comes first. The digits of a word stop at
  // that whitespace at the latest, so they need no test for the end of the block.
  template <typename F>
  void read_plain_codes(F& f) {
    const char* const begin = buffer_.data();
    std::size_t stop = end_;
    while (stop > position_ && !is_whitespace(buffer_[stop - 1])) --stop;
    const char* p = begin + position_;
    const char* const last = begin + stop;
    std::uint64_t line = line_;
    while (p != last) {
      if (is_whitespace(*p)) {
        line += *p == '\n' ? 1 : 0;
        ++p;
        continue;
      }
      const char* const start = p;
      std::uint64_t value = 0;
      for (unsigned digit = 0; (digit = static_cast<unsigned char>(*p) - unsigned{'0'}) <= 9; ++p) {
        value = value * 10 + digit;
      }
      if (p == start || p - start > 19 || !is_whitespace(*p)) {
        p = start;
        break;
      }
      word_line_ = line;
      f(value);
    }
    position_ = static_cast<std::size_t>(p - begin);
    line_ = line;
  }

  bool available() { return position_ < end_ || refill(); }

  static bool ends_line_word(char c) { return c == '#' || is_whitespace(c); }

  bool refill() {
    if (finished_) return false;
    for (;;) {
      const ssize_t count = ::read(descriptor_, buffer_.data(), buffer_.size());
      if (count > 0) {
        position_ = 0;
        end_ = static_cast<std::size_t>(count);
        return true;
      }
      if (count == 0) break;
      if (errno == EINTR) continue;
      throw std::runtime_error(std::string("Could not read ") + source_ + ".");
    }
    finished_ = true;
    position_ = end_ = 0;
    return false;
  }

  int descriptor_;
  const char* source_;
  std::vector<char> buffer_;
  std::size_t position_ = 0;
  std::size_t end_ = 0;
  bool finished_ = false;
  std::uint64_t line_ = 1;
  std::uint64_t word_line_ = 0;
  std::string long_word_;
};
