// Reads standard input in large blocks and extracts whitespace-separated items from it the way
// formatted stream extraction does, without the cost of one stream call per item.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

class InputScanner {
 public:
  // Reads from the given file descriptor, standard input by default.
  explicit InputScanner(int descriptor = 0) : descriptor_(descriptor), buffer_(1 << 16) {}

  // Skips whitespace; returns false when the input ends first.
  bool skip_whitespace() {
    for (;;) {
      while (position_ < end_) {
        if (!is_space(buffer_[position_])) return true;
        ++position_;
      }
      if (!refill()) return false;
    }
  }

  // Extracts one unsigned decimal number as formatted extraction does, with an optional "+".
  // Fails on end of input, on anything but digits (a leading "-" included: a negative number is
  // no code) and on values above 2^64 - 1. On success the scanner stands right after the digits.
  bool read_unsigned(std::uint64_t& value) {
    if (!skip_whitespace()) return false;
    if (buffer_[position_] == '+') {
      ++position_;
      if (!available()) return false;
    }
    if (!is_digit(buffer_[position_])) return false;
    // result * 10 + digit overflows exactly when result is above kLimit, or equal to it with a
    // digit above kLastDigit; two comparisons instead of a division per digit.
    constexpr std::uint64_t kLimit = UINT64_MAX / 10;
    constexpr std::uint64_t kLastDigit = UINT64_MAX % 10;
    std::uint64_t result = 0;
    bool overflow = false;
    while (available() && is_digit(buffer_[position_])) {
      const std::uint64_t digit = static_cast<std::uint64_t>(buffer_[position_] - '0');
      if (result >= kLimit && (result > kLimit || digit > kLastDigit)) overflow = true;
      result = result * 10 + digit;
      ++position_;
    }
    if (overflow) return false;
    value = result;
    return true;
  }

  // Extracts one whitespace-delimited word; fails only at the end of input.
  bool read_word(std::string& word) {
    if (!skip_whitespace()) return false;
    word.clear();
    while (available() && !is_space(buffer_[position_])) word.push_back(buffer_[position_++]);
    return true;
  }

 private:
  static bool is_space(char c) {
    return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
  }
  static bool is_digit(char c) { return c >= '0' && c <= '9'; }

  bool available() { return position_ < end_ || refill(); }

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
      throw std::runtime_error("Could not read standard input.");
    }
    finished_ = true;
    position_ = end_ = 0;
    return false;
  }

  int descriptor_;
  std::vector<char> buffer_;
  std::size_t position_ = 0;
  std::size_t end_ = 0;
  bool finished_ = false;
};
