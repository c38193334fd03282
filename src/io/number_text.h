// Numbers written as text: the one set of reading rules shared by the readers of the command line,
// of pattern streams and of the files that modes draw.
#pragma once

#include <charconv>
#include <cmath>
#include <cstddef>
#include <string_view>
#include <system_error>
#include <type_traits>

// Reads a number of type T at the start of the text: for an unsigned T decimal digits only, for a
// signed T an optional "-" before them, for a floating-point T a finite decimal number with an
// optional "-", fraction and exponent ("0.25", "-1", "1.5e-07"; not "+1", "inf" or "nan").
// Returns the number of characters read and stores the value, or returns 0 when no number within
// the range of T starts the text.
template <typename T>
std::size_t scan_number(std::string_view text, T& value) {
  T result{};
  const char* const end = text.data() + text.size();
  const std::from_chars_result parsed = std::from_chars(text.data(), end, result);
  if (parsed.ec != std::errc()) return 0;
  if constexpr (std::is_floating_point_v<T>) {
    if (!std::isfinite(result)) return 0;
  }
  value = result;
  return static_cast<std::size_t>(parsed.ptr - text.data());
}

// Whether the whole word is a decimal integer within the range of T (a "-" only for signed T);
// stores it in value when it is.
template <typename T>
bool parse_integer(std::string_view word, T& value) {
  T result{};
  if (word.empty() || scan_number(word, result) != word.size()) return false;
  value = result;
  return true;
}

// Whether the whole word is a finite decimal number; stores it in value when it is.
inline bool parse_finite(std::string_view word, double& value) {
  double result = 0;
  if (word.empty() || scan_number(word, result) != word.size()) return false;
  value = result;
  return true;
}

inline bool is_whitespace(char c) {
  return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// Reads a number as a command-line value may write it: leading whitespace and a "+" are allowed
// before the number. Returns the number of characters read and stores the value, or returns 0
// when the text does not start with such a number.
template <typename T>
std::size_t scan_value_number(std::string_view text, T& value) {
  std::size_t start = 0;
  while (start < text.size() && is_whitespace(text[start])) ++start;
  if (start < text.size() && text[start] == '+') ++start;
  // A "+" may not be followed by a second sign.
  if (start > 0 && text[start - 1] == '+' && start < text.size() && text[start] == '-') return 0;
  const std::size_t length = scan_number(text.substr(start), value);
  return length == 0 ? 0 : start + length;
}

// Whether the text is one number as a command-line value may write it, with nothing after it but
// whitespace ("12", " +12 "; not "12abc", "0.x" or "1e"); stores it in value when it is.
template <typename T>
bool parse_value_number(std::string_view text, T& value) {
  T result{};
  std::size_t end = scan_value_number(text, result);
  if (end == 0) return false;
  while (end < text.size() && is_whitespace(text[end])) ++end;
  if (end != text.size()) return false;
  value = result;
  return true;
}
