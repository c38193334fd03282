// Writes text to a stream through a buffer of its own, in large pieces, for modes whose output is
// many short lines. The caller must call flush() after the last write: the destructor does not, so
// that a failing stream can throw.
#pragma once

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <ostream>
#include <string_view>

#include "io/double_text.h"

class BufferedWriter {
 public:
  explicit BufferedWriter(std::ostream& output) : output_(output) {}
  BufferedWriter(const BufferedWriter&) = delete;
  BufferedWriter& operator=(const BufferedWriter&) = delete;

  // An integer in plain decimal, as the standard stream writes it.
  template <typename Integer>
  BufferedWriter& integer(Integer value) {
    reserve(24);
    length_ = static_cast<std::size_t>(
        std::to_chars(buffer_ + length_, buffer_ + kCapacity, value).ptr - buffer_);
    return *this;
  }

  // A double as the standard stream writes it by default.
  BufferedWriter& real(double value) {
    reserve(kDoubleTextSize);
    length_ = static_cast<std::size_t>(format_double(buffer_ + length_, value) - buffer_);
    return *this;
  }

  BufferedWriter& character(char c) {
    reserve(1);
    buffer_[length_++] = c;
    return *this;
  }

  BufferedWriter& text(std::string_view text) {
    if (text.size() > kCapacity - length_) {
      flush();
      if (text.size() > kCapacity) {
        output_.write(text.data(), static_cast<std::streamsize>(text.size()));
        return *this;
      }
    }
    std::copy(text.begin(), text.end(), buffer_ + length_);
    length_ += text.size();
    return *this;
  }

  void flush() {
    if (length_ > 0) output_.write(buffer_, static_cast<std::streamsize>(length_));
    length_ = 0;
  }

 private:
  static constexpr std::size_t kCapacity = 1 << 16;

  void reserve(std::size_t bytes) {
    if (kCapacity - length_ < bytes) flush();
  }

  std::ostream& output_;
  char buffer_[kCapacity];
  std::size_t length_ = 0;
};
