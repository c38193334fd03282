// Decimal text of a double, byte for byte as a standard output stream writes it by default.
#pragma once

#include <charconv>
#include <string>
#include <system_error>

// Appends "%g" with six significant digits: 0.333333, 1.25e+06, -0, inf, -nan.
inline void append_double(std::string& text, double value) {
  char digits[32];
  const std::to_chars_result result =
      std::to_chars(digits, digits + sizeof digits, value, std::chars_format::general, 6);
  text.append(digits, result.ptr);
}
