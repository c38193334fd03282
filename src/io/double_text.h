// Decimal text of a double, byte for byte as a standard output stream writes it by default.
#pragma once

#include <charconv>
#include <cstddef>
#include <string>
#include <system_error>

// Room that the text of any double needs.
constexpr std::size_t kDoubleTextSize = 32;

// Writes "%g" with six significant digits (0.333333, 1.25e+06, -0, inf, -nan) at first, which
// must have kDoubleTextSize bytes of room; returns the end of the text.
inline char* format_double(char* first, double value) {
  return std::to_chars(first, first + kDoubleTextSize, value, std::chars_format::general, 6).ptr;
}

// Appends the text of format_double.
inline void append_double(std::string& text, double value) {
  char digits[kDoubleTextSize];
  text.append(digits, format_double(digits, value));
}
