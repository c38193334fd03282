// JSON text: a small reader of JSON values (for calibration files) and the writing of the result
// tables, with numbers in their shortest exact form and text as ASCII escapes.
#pragma once

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The shortest decimal text that reads back as the same double: fixed notation with at least one
// decimal ("90.6977", "100.0") while the exponent lies in [-4, 16), scientific otherwise
// ("1e-05", "1.5e+16"); "nan", "inf" and "-inf" for the others.
inline std::string shortest_real_text(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[64];
  const char* end = std::to_chars(buffer, buffer + sizeof buffer, value,
                                  std::chars_format::scientific).ptr;
  const std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  const bool negative = text.front() == '-';
  const std::size_t e = text.find('e');
  std::string digits;
  for (std::size_t i = negative ? 1 : 0; i < e; ++i) {
    if (text[i] != '.') digits.push_back(text[i]);
  }
  const int exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
  const int point = exponent + 1;  // digits before the decimal point
  std::string result = negative ? "-" : "";
  if (point > 16 || point < -3) {
    result += digits.substr(0, 1);
    if (digits.size() > 1) result += "." + digits.substr(1);
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    return result + suffix;
  }
  if (point <= 0) return result + "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  if (static_cast<std::size_t>(point) >= digits.size()) {
    return result + digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0') +
           ".0";
  }
  return result + digits.substr(0, static_cast<std::size_t>(point)) + "." +
         digits.substr(static_cast<std::size_t>(point));
}

// The double nearest to the value rounded to that many decimals (ties of the exact binary value
// to even).
inline double rounded_to_decimals(double value, int decimals) {
  if (!std::isfinite(value)) return value;
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return std::strtod(buffer, nullptr);
}

// A JSON value as read: null, true/false, a number, a text, an array or an object.
struct JsonValue {
  enum class Kind { kNull, kBoolean, kNumber, kText, kArray, kObject };
  Kind kind = Kind::kNull;
  double number = 0.0;  // also 1 or 0 for true and false
  std::string text;
  std::vector<JsonValue> items;
  std::map<std::string, JsonValue> members;  // a repeated key keeps its last value

  // The member of an object, or nullptr when this is no object or has no such member.
  const JsonValue* member(const std::string& name) const {
    if (kind != Kind::kObject) return nullptr;
    const auto found = members.find(name);
    return found == members.end() ? nullptr : &found->second;
  }
};

namespace json_detail {

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  JsonValue document() {
    JsonValue value = read_value(0);
    skip_space();
    if (at_ < text_.size()) fail();
    return value;
  }

  // The members of the object that the whole text is, in their order: each name, and the text of
  // its value as written.
  std::vector<std::pair<std::string, std::string_view>> object_members() {
    std::vector<std::pair<std::string, std::string_view>> members;
    skip_space();
    if (!take("{")) fail();
    skip_space();
    if (!take("}")) {
      while (true) {
        skip_space();
        if (at_ >= text_.size() || text_[at_] != '"') fail();
        std::string name = read_text();
        skip_space();
        if (!take(":")) fail();
        members.emplace_back(std::move(name), value_text());
        skip_space();
        if (take("}")) break;
        if (!take(",")) fail();
      }
    }
    skip_space();
    if (at_ < text_.size()) fail();
    return members;
  }

  // The elements of the array that the whole text is, each as written.
  std::vector<std::string_view> array_elements() {
    std::vector<std::string_view> elements;
    skip_space();
    if (!take("[")) fail();
    skip_space();
    if (!take("]")) {
      while (true) {
        elements.push_back(value_text());
        skip_space();
        if (take("]")) break;
        if (!take(",")) fail();
      }
    }
    skip_space();
    if (at_ < text_.size()) fail();
    return elements;
  }

 private:
  static constexpr int kDeepest = 512;

  // The text of the value that starts after any space, checked as JSON.
  std::string_view value_text() {
    skip_space();
    const std::size_t start = at_;
    read_value(1);
    return text_.substr(start, at_ - start);
  }

  [[noreturn]] void fail() const { throw std::runtime_error("not JSON"); }

  void skip_space() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }

  bool take(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  JsonValue read_value(int depth) {
    if (depth > kDeepest) fail();
    skip_space();
    if (at_ >= text_.size()) fail();
    JsonValue value;
    const char c = text_[at_];
    if (c == '{') {
      ++at_;
      value.kind = JsonValue::Kind::kObject;
      skip_space();
      if (take("}")) return value;
      while (true) {
        skip_space();
        if (at_ >= text_.size() || text_[at_] != '"') fail();
        std::string key = read_text();
        skip_space();
        if (!take(":")) fail();
        value.members[key] = read_value(depth + 1);
        skip_space();
        if (take("}")) return value;
        if (!take(",")) fail();
      }
    }
    if (c == '[') {
      ++at_;
      value.kind = JsonValue::Kind::kArray;
      skip_space();
      if (take("]")) return value;
      while (true) {
        value.items.push_back(read_value(depth + 1));
        skip_space();
        if (take("]")) return value;
        if (!take(",")) fail();
      }
    }
    if (c == '"') {
      value.kind = JsonValue::Kind::kText;
      value.text = read_text();
      return value;
    }
    if (take("null")) return value;
    if (take("true") || take("false")) {
      value.kind = JsonValue::Kind::kBoolean;
      value.number = text_[at_ - 1] == 'e' && text_[at_ - 2] == 'u' ? 1.0 : 0.0;
      return value;
    }
    value.kind = JsonValue::Kind::kNumber;
    if (take("NaN")) {
      value.number = std::nan("");
      return value;
    }
    if (take("Infinity")) {
      value.number = HUGE_VAL;
      return value;
    }
    if (take("-Infinity")) {
      value.number = -HUGE_VAL;
      return value;
    }
    value.number = read_number();
    return value;
  }

  double read_number() {
    const std::size_t start = at_;
    if (at_ < text_.size() && text_[at_] == '-') ++at_;
    const auto digits = [this] {
      const std::size_t from = at_;
      while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
      return at_ - from;
    };
    const std::size_t first = at_;
    const std::size_t integer_digits = digits();
    if (integer_digits == 0 || (integer_digits > 1 && text_[first] == '0')) fail();
    if (at_ < text_.size() && text_[at_] == '.') {
      ++at_;
      if (digits() == 0) fail();
    }
    if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
      ++at_;
      if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
      if (digits() == 0) fail();
    }
    return std::strtod(std::string(text_.substr(start, at_ - start)).c_str(), nullptr);
  }

  static void append_utf8(std::string& text, std::uint32_t code) {
    if (code < 0x80) {
      text.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      text.push_back(static_cast<char>(0xc0 | (code >> 6)));
      text.push_back(static_cast<char>(0x80 | (code & 0x3f)));
    } else if (code < 0x10000) {
      text.push_back(static_cast<char>(0xe0 | (code >> 12)));
      text.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3f)));
      text.push_back(static_cast<char>(0x80 | (code & 0x3f)));
    } else {
      text.push_back(static_cast<char>(0xf0 | (code >> 18)));
      text.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3f)));
      text.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3f)));
      text.push_back(static_cast<char>(0x80 | (code & 0x3f)));
    }
  }

  std::uint32_t read_hex4() {
    if (at_ + 4 > text_.size()) fail();
    std::uint32_t code = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[at_++];
      code <<= 4;
      if (c >= '0' && c <= '9') {
        code |= static_cast<std::uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        code |= static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        code |= static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        fail();
      }
    }
    return code;
  }

  std::string read_text() {
    ++at_;  // the opening quote
    std::string text;
    while (true) {
      if (at_ >= text_.size()) fail();
      const char c = text_[at_++];
      if (c == '"') return text;
      if (static_cast<unsigned char>(c) < 0x20) fail();
      if (c != '\\') {
        text.push_back(c);
        continue;
      }
      if (at_ >= text_.size()) fail();
      const char escape = text_[at_++];
      switch (escape) {
        case '"': text.push_back('"'); break;
        case '\\': text.push_back('\\'); break;
        case '/': text.push_back('/'); break;
        case 'b': text.push_back('\b'); break;
        case 'f': text.push_back('\f'); break;
        case 'n': text.push_back('\n'); break;
        case 'r': text.push_back('\r'); break;
        case 't': text.push_back('\t'); break;
        case 'u': {
          std::uint32_t code = read_hex4();
          // A lone \udc80 to \udcff is a byte that is not UTF-8, as json_string writes it.
          if (code >= 0xdc80 && code <= 0xdcff) {
            text.push_back(static_cast<char>(code - 0xdc00));
            break;
          }
          if (code >= 0xd800 && code < 0xdc00 && text_.substr(at_, 2) == "\\u") {
            const std::size_t back = at_;
            at_ += 2;
            const std::uint32_t low = read_hex4();
            if (low >= 0xdc00 && low < 0xe000) {
              code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
            } else {
              at_ = back;
            }
          }
          append_utf8(text, code);
          break;
        }
        default: fail();
      }
    }
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace json_detail

// The JSON value of a text; throws std::runtime_error when the text is not JSON.
inline JsonValue read_json(std::string_view text) { return json_detail::Reader(text).document(); }

// The members of a JSON object text in their order, each as its name and the text of its value as
// written (views into the text); throws std::runtime_error when the text is no JSON object.
inline std::vector<std::pair<std::string, std::string_view>> json_object_members(
    std::string_view text) {
  return json_detail::Reader(text).object_members();
}

// The elements of a JSON array text, each as written (views into the text); throws
// std::runtime_error when the text is no JSON array.
inline std::vector<std::string_view> json_array_elements(std::string_view text) {
  return json_detail::Reader(text).array_elements();
}

// A JSON string of a UTF-8 text, every character beyond ASCII as a \u escape (bytes that are not
// UTF-8 as \udc80 to \udcff), control characters escaped.
inline std::string json_string(std::string_view text) {
  std::string result = "\"";
  const auto escape = [&result](std::uint32_t code) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(code));
    result += buffer;
  };
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': result += "\\\""; break;
        case '\\': result += "\\\\"; break;
        case '\n': result += "\\n"; break;
        case '\r': result += "\\r"; break;
        case '\t': result += "\\t"; break;
        case '\b': result += "\\b"; break;
        case '\f': result += "\\f"; break;
        default:
          if (c < 0x20) {
            escape(c);
          } else {
            result.push_back(static_cast<char>(c));
          }
      }
      ++i;
      continue;
    }
    // The length of the UTF-8 sequence that the byte starts, and its smallest code.
    std::size_t length = 0;
    std::uint32_t code = 0;
    std::uint32_t smallest = 0;
    if (c >= 0xc2 && c <= 0xdf) {
      length = 2, code = c & 0x1f, smallest = 0x80;
    } else if (c >= 0xe0 && c <= 0xef) {
      length = 3, code = c & 0x0f, smallest = 0x800;
    } else if (c >= 0xf0 && c <= 0xf4) {
      length = 4, code = c & 0x07, smallest = 0x10000;
    }
    bool valid = length != 0 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xc0) != 0x80) valid = false;
      code = (code << 6) | (next & 0x3f);
    }
    if (valid && (code < smallest || code > 0x10ffff || (code >= 0xd800 && code < 0xe000))) {
      valid = false;
    }
    if (!valid) {
      escape(0xdc00 + c);
      ++i;
      continue;
    }
    if (code >= 0x10000) {
      escape(0xd800 + ((code - 0x10000) >> 10));
      escape(0xdc00 + ((code - 0x10000) & 0x3ff));
    } else {
      escape(code);
    }
    i += length;
  }
  return result + "\"";
}

// A JSON number of a double: its shortest text; fails for NaN and the infinities, which JSON has
// no number for.
inline std::string json_real(double value) {
  if (!std::isfinite(value)) {
    throw std::runtime_error("The value " + shortest_real_text(value) +
                             " is not a finite number, which no JSON number can be.");
  }
  return shortest_real_text(value);
}
