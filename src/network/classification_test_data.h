// Teaching-data files read as test examples of a binary classifier, and checked before the
// neural-network library reads them.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "io/number_text.h"
#include "network/classification_measures.h"

namespace classification_detail {

// Reads a file of whitespace-separated numbers the way formatted stream extraction does, through
// a block buffer.
class NumberScanner {
 public:
  explicit NumberScanner(std::FILE* file) : file_(file) {}

  // An unsigned decimal number with an optional "+"; a "-" fails (a count is never negative),
  // and so does a value above 2^32 - 1.
  bool read_unsigned(std::uint32_t& value) {
    skip_whitespace();
    if (peek() == '+') advance();
    token_.clear();
    while (is_digit(peek())) take();
    return !token_.empty() && scan_number(token_, value) == token_.size();
  }

  // Whether only whitespace is left.
  bool at_end() {
    skip_whitespace();
    return peek() == kEnd;
  }

  // A decimal floating-point number: the longest run of sign, digits, point, exponent mark and
  // exponent sign that can start a number is taken and must convert whole; a value beyond the
  // float range fails, one too small for it becomes 0 or a subnormal.
  bool read_float(float& value) {
    skip_whitespace();
    // The values of teaching data are "1" and "-1"; they skip the general conversion.
    if (position_ < end_) {
      const std::size_t digit = position_ + (buffer_[position_] == '-' ? 1 : 0);
      if (digit + 1 < end_ && buffer_[digit] == '1' && !continues_number(buffer_[digit + 1])) {
        value = digit == position_ ? 1.0f : -1.0f;
        position_ = digit + 1;
        return true;
      }
    }
    token_.clear();
    if (peek() == '+' || peek() == '-') take();
    const std::size_t mantissa_start = token_.size();
    while (is_digit(peek())) take();
    bool mantissa_digits = token_.size() > mantissa_start;
    if (peek() == '.') {
      take();
      const std::size_t fraction_start = token_.size();
      while (is_digit(peek())) take();
      mantissa_digits = mantissa_digits || token_.size() > fraction_start;
    }
    if (mantissa_digits && (peek() == 'e' || peek() == 'E')) {
      take();
      if (peek() == '+' || peek() == '-') take();
      while (is_digit(peek())) take();
    }
    if (token_.empty()) return false;
    char* end = nullptr;
    const float result = std::strtof(token_.c_str(), &end);
    if (end != token_.c_str() + token_.size() || std::isinf(result)) return false;
    value = result;
    return true;
  }

 private:
  static constexpr int kEnd = -1;

  static bool is_digit(int c) { return c >= '0' && c <= '9'; }
  static bool continues_number(char c) { return is_digit(c) || c == '.' || c == 'e' || c == 'E'; }
  static bool is_space(int c) {
    return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
  }

  int peek() {
    if (position_ == end_ && !refill()) return kEnd;
    return static_cast<unsigned char>(buffer_[position_]);
  }
  void advance() { ++position_; }
  void take() {
    token_.push_back(static_cast<char>(peek()));
    advance();
  }
  void skip_whitespace() {
    while (is_space(peek())) advance();
  }
  bool refill() {
    position_ = 0;
    end_ = std::fread(buffer_.data(), 1, buffer_.size(), file_);
    return end_ > 0;
  }

  std::FILE* file_;
  std::array<char, 1 << 16> buffer_;
  std::size_t position_ = 0;
  std::size_t end_ = 0;
  std::string token_;
};

}  // namespace classification_detail

// Checks a teaching-data file before the library reads it, which checks nothing: a header of three
// counts (examples, inputs, outputs) whose products the library's 32-bit arithmetic can hold, and
// then exactly as many numbers as the header states. Throws naming the file by its name and saying
// what is wrong; a path that cannot be opened is left to the library's reader.
inline void check_teaching_data_file(const std::string& path, const std::string& file_name) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return;
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(file, std::fclose);
  classification_detail::NumberScanner scanner(file);
  const std::string name = "Data file '" + file_name + "'";
  std::uint32_t examples = 0;
  std::uint32_t inputs = 0;
  std::uint32_t outputs = 0;
  if (!scanner.read_unsigned(examples) || !scanner.read_unsigned(inputs) ||
      !scanner.read_unsigned(outputs)) {
    throw std::runtime_error(name +
                             " does not start with its counts of examples, inputs and outputs.");
  }
  const std::uint64_t largest = std::numeric_limits<unsigned int>::max();
  if (std::uint64_t{examples} * inputs > largest || std::uint64_t{examples} * outputs > largest) {
    throw std::runtime_error(name + " states more values than can be read: examples " +
                             std::to_string(examples) + ", inputs " + std::to_string(inputs) +
                             ", outputs " + std::to_string(outputs) + ".");
  }
  const std::uint64_t stated = std::uint64_t{examples} * (std::uint64_t{inputs} + outputs);
  float value = 0;
  for (std::uint64_t read = 0; read < stated; ++read) {
    if (scanner.read_float(value)) continue;
    if (scanner.at_end()) {
      throw std::runtime_error(name + " ends after " + std::to_string(read) + " of the " +
                               std::to_string(stated) + " values its header states.");
    }
    throw std::runtime_error(name + " has no readable number where value " +
                             std::to_string(read + 1) + " of " + std::to_string(stated) +
                             " should be.");
  }
  if (!scanner.at_end()) {
    throw std::runtime_error(name + " holds more than the " + std::to_string(stated) +
                             " values its header states.");
  }
}

// Reads a teaching-data file as test examples. Never fails: a file that cannot be opened, a header
// without a positive number of examples, a positive number of inputs and exactly one output, give
// no examples; reading stops at the stated number of examples or at the first value that cannot be
// read, keeping only the examples read completely before it.
inline std::vector<ClassificationTestDatum> read_classification_test_data_from_file(
    const std::string& path) {
  std::vector<ClassificationTestDatum> data;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return data;
  classification_detail::NumberScanner scanner(file);
  std::uint32_t examples = 0;
  std::uint32_t inputs = 0;
  std::uint32_t outputs = 0;
  if (scanner.read_unsigned(examples) && scanner.read_unsigned(inputs) &&
      scanner.read_unsigned(outputs) && examples > 0 && inputs > 0 && outputs == 1) {
    // Room for the stated examples, but never for more than the file can hold (each value takes
    // at least two bytes), so that a false header cannot exhaust the memory.
    struct stat status {};
    const std::uint64_t capacity =
        fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode)
            ? static_cast<std::uint64_t>(status.st_size) / (2 * (std::uint64_t{inputs} + 1)) + 1
            : 0;
    data.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(examples, capacity)));
    for (std::uint32_t i = 0; i < examples; ++i) {
      ClassificationTestDatum datum;
      datum.input.reserve(std::min<std::uint32_t>(inputs, 1 << 16));
      float value = 0;
      std::uint32_t read = 0;
      while (read < inputs && scanner.read_float(value)) {
        datum.input.push_back(value);
        ++read;
      }
      if (read < inputs || !scanner.read_float(datum.expected_output)) break;
      data.push_back(std::move(datum));
    }
  }
  std::fclose(file);
  return data;
}
