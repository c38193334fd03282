// A scanf emulator for the text of network files.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>

// Matches a text against scanf-style formats the way FANN's reader does with fscanf: a
// whitespace character of the format matches any run of whitespace, other characters match
// themselves, "%u" an unsigned decimal number and "%f" a floating-point number, both after
// optional whitespace. Numbers are taken in a narrower syntax than fscanf's (no sign on "%u", no
// hexadecimal or "infinity" on "%f", no value above 2^32 - 1), so that whatever is matched here
// is read by fscanf to the same end.
class FormatScanner {
 public:
  explicit FormatScanner(std::string_view text) : text_(text) {}

  // Matches the format; its "%u" values go to the given places in order, "%f" values are only
  // matched.
  bool scan(std::string_view format, std::initializer_list<std::uint32_t*> numbers = {}) {
    auto number = numbers.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
      if (format[i] == '%' && i + 1 < format.size()) {
        const char conversion = format[++i];
        if (conversion == 'u') {
          if (number == numbers.end() || !unsigned_number(**number)) return false;
          ++number;
        } else if (conversion != 'f' || !float_number()) {
          return false;
        }
      } else if (is_space(format[i])) {
        skip_whitespace();
      } else {
        if (position_ == text_.size() || text_[position_] != format[i]) return false;
        ++position_;
      }
    }
    return true;
  }

  // The line of the place reached, counted from 1.
  std::size_t line() const {
    return 1 + static_cast<std::size_t>(std::count(
                   text_.begin(), text_.begin() + static_cast<std::ptrdiff_t>(position_), '\n'));
  }

  bool next_is(std::string_view literal) const {
    return text_.substr(position_, literal.size()) == literal;
  }

  // Whether the last "%f" matched reads as a finite single-precision number, as the library
  // holds it: not "nan" or "inf", and not so large that it rounds to infinity (1e39).
  bool last_number_finite() const { return last_number_finite_; }

  // The line of the last "%f" matched, counted from 1.
  std::size_t last_number_line() const {
    return 1 + static_cast<std::size_t>(
                   std::count(text_.begin(),
                              text_.begin() + static_cast<std::ptrdiff_t>(last_number_start_),
                              '\n'));
  }

 private:
  static bool is_space(char c) {
    return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
  }
  static bool is_digit(char c) { return c >= '0' && c <= '9'; }
  static bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

  char peek(std::size_t ahead = 0) const {
    return position_ + ahead < text_.size() ? text_[position_ + ahead] : '\0';
  }

  void skip_whitespace() {
    while (position_ < text_.size() && is_space(text_[position_])) ++position_;
  }

  std::size_t skip_digits() {
    const std::size_t start = position_;
    while (is_digit(peek())) ++position_;
    return position_ - start;
  }

  bool unsigned_number(std::uint32_t& value) {
    skip_whitespace();
    std::uint64_t result = 0;
    std::size_t digits = 0;
    while (is_digit(peek())) {
      result = result * 10 + static_cast<std::uint64_t>(peek() - '0');
      if (result > UINT32_MAX) return false;
      ++position_;
      ++digits;
    }
    value = static_cast<std::uint32_t>(result);
    return digits > 0;
  }

  // Sign, digits, point, digits, exponent with at least one digit; or a sign and "nan" or "inf",
  // which is how the library's writer prints values that are not finite. A number is judged by
  // strtof, the conversion the library's fscanf makes.
  bool float_number() {
    skip_whitespace();
    last_number_start_ = position_;
    if (peek() == '+' || peek() == '-') ++position_;
    for (const std::string_view word : {"nan", "inf"}) {
      bool matches = true;
      for (std::size_t k = 0; k < word.size(); ++k) {
        matches = matches && (peek(k) | 0x20) == word[k];
      }
      if (matches) {
        position_ += word.size();
        last_number_finite_ = false;
        return !is_letter(peek()) && peek() != '(';
      }
    }
    std::size_t mantissa_digits = skip_digits();
    if (peek() == '.') {
      ++position_;
      mantissa_digits += skip_digits();
    }
    if (mantissa_digits == 0) return false;
    if (peek() == 'e' || peek() == 'E') {
      ++position_;
      if (peek() == '+' || peek() == '-') ++position_;
      if (skip_digits() == 0) return false;
    }
    const std::string number(text_.substr(last_number_start_, position_ - last_number_start_));
    last_number_finite_ = std::isfinite(std::strtof(number.c_str(), nullptr));
    return true;
  }

  std::string_view text_;
  std::size_t position_ = 0;
  bool last_number_finite_ = true;
  std::size_t last_number_start_ = 0;
};
