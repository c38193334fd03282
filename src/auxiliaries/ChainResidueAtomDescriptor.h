// A site of a molecular structure (chain, residue, atom, or any partial combination) with its
// strict text form of markers and bracketed values, and a contact between two such sites.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <istream>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "io/number_text.h"

namespace auxiliaries {

class ChainResidueAtomDescriptor {
 public:
  // The value of a number field that is not given; it is never written in the text form.
  static constexpr std::int32_t kAbsentNumber = std::numeric_limits<std::int32_t>::min();

  std::int32_t atom_number = kAbsentNumber;
  std::string chain_name;
  std::int32_t residue_number = kAbsentNumber;
  std::string residue_name;
  std::string atom_name;
  std::string alternate_location;
  std::string insertion_code;

  // At least one of chain, residue number, residue name, atom number and atom name is given, and
  // an insertion code comes only with a residue number.
  bool valid() const {
    const bool names_something = !chain_name.empty() || residue_number != kAbsentNumber ||
                                 !residue_name.empty() || atom_number != kAbsentNumber ||
                                 !atom_name.empty();
    return names_something && (insertion_code.empty() || residue_number != kAbsentNumber);
  }

  // The text form in the default marker order: chain, residue number, insertion code, atom
  // number, alternate location, residue name, atom name.
  std::string str() const {
    std::string result;
    for (const Field field : {Field::kChainName, Field::kResidueNumber, Field::kInsertionCode,
                              Field::kAtomNumber, Field::kAlternateLocation, Field::kResidueName,
                              Field::kAtomName}) {
      append_field(field, result);
    }
    return result;
  }

  // Every listed marker whose field is given, as marker<value>, in list order; markers that name
  // no field or an absent one add nothing.
  std::string str(const std::vector<std::string>& markers) const {
    std::string result;
    for (const std::string& marker : markers) append_field(field_of_marker(marker), result);
    return result;
  }

  // Parses the text form into descriptor and returns an empty text, or returns the error message
  // and leaves descriptor untouched. The text must be exactly what str of the markers it lists
  // would write: no whitespace, no leading zeros or "+", a repeated marker only with equal value.
  static std::string from_str(const std::string& text, ChainResidueAtomDescriptor& descriptor) {
    // Tokens are separated by whitespace, "<" and ">"; reading follows formatted stream
    // extraction, including when the end of the text counts as reached.
    Reader reader(text);
    ChainResidueAtomDescriptor result;
    std::string seen;  // one character per marker read: its Field value
    std::string token;
    while (!reader.at_end()) {
      if (!reader.read_token(token)) break;
      const Field field = field_of_marker(token);
      if (field == Field::kNone) {
        return "Unrecognized marker '" + token + "' in descriptor string '" + text + "'.";
      }
      const bool read = is_number_field(field) ? reader.read_number(number_field_of(result, field))
                                               : reader.read_token(text_field_of(result, field));
      if (!read) {
        return "Unreadable marker '" + token + "' value in descriptor string '" + text + "'.";
      }
      seen.push_back(static_cast<char>(field));
    }
    if (!result.valid() || !result.written_as(seen, text)) {
      return "Invalid descriptor string '" + text + "'.";
    }
    descriptor = std::move(result);
    return std::string();
  }

  // Whether from_str accepts the text. Texts written as str writes them, each marker once, are
  // recognised without building a descriptor; anything else is left to from_str.
  static bool is_descriptor_text(std::string_view text) {
    if (is_plain_descriptor_text(text)) return true;
    ChainResidueAtomDescriptor ignored;
    return from_str(std::string(text), ignored).empty();
  }

  // Field by field in the order chain name, residue number, insertion code, atom number,
  // alternate location, residue name, atom name; absent fields sort first.
  bool operator<(const ChainResidueAtomDescriptor& other) const {
    return std::tie(chain_name, residue_number, insertion_code, atom_number, alternate_location,
                    residue_name, atom_name) <
           std::tie(other.chain_name, other.residue_number, other.insertion_code, other.atom_number,
                    other.alternate_location, other.residue_name, other.atom_name);
  }

  bool operator==(const ChainResidueAtomDescriptor& other) const {
    return std::tie(chain_name, residue_number, insertion_code, atom_number, alternate_location,
                    residue_name, atom_name) ==
           std::tie(other.chain_name, other.residue_number, other.insertion_code, other.atom_number,
                    other.alternate_location, other.residue_name, other.atom_name);
  }

 private:
  enum class Field {
    kAtomNumber,
    kChainName,
    kResidueNumber,
    kResidueName,
    kAtomName,
    kAlternateLocation,
    kInsertionCode,
    kNone
  };

  // Extracts tokens and numbers from a text the way formatted extraction from a string stream
  // does after every "<" and ">" has been turned into a space.
  class Reader {
   public:
    explicit Reader(const std::string& text) : text_(text) {}

    // True once an extraction has run into the end of the text (the stream's end-of-file state).
    bool at_end() const { return at_end_; }

    // One whitespace-delimited token; false when only separators are left.
    bool read_token(std::string& token) {
      if (!skip_separators()) return false;
      const std::size_t start = position_;
      while (position_ < text_.size() && !is_separator(text_[position_])) ++position_;
      if (position_ == text_.size()) at_end_ = true;
      token.assign(text_, start, position_ - start);
      return true;
    }

    // An optional sign and decimal digits of a signed 32-bit value; false when no digit follows
    // or the value is out of range.
    bool read_number(std::int32_t& value) {
      if (!skip_separators()) return false;
      const std::size_t sign = position_;
      if (text_[position_] == '-' || text_[position_] == '+') ++position_;
      const std::size_t digits = position_;
      while (position_ < text_.size() && text_[position_] >= '0' && text_[position_] <= '9') {
        ++position_;
      }
      if (position_ == text_.size()) at_end_ = true;
      if (position_ == digits) return false;
      // The shared number reader takes a "-" but not a "+".
      const std::size_t start = text_[sign] == '+' ? digits : sign;
      const std::size_t length = position_ - start;
      return scan_number(std::string_view(text_).substr(start, length), value) == length;
    }

   private:
    static bool is_separator(char c) {
      return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' ||
             c == '<' || c == '>';
    }

    bool skip_separators() {
      while (position_ < text_.size() && is_separator(text_[position_])) ++position_;
      if (position_ < text_.size()) return true;
      at_end_ = true;
      return false;
    }

    const std::string& text_;
    std::size_t position_ = 0;
    bool at_end_ = false;
  };

  // Whether the text is a run of marker<value> with the default single-letter markers, each at
  // most once, text values non-empty and free of whitespace and brackets, number values written
  // as std::to_string writes a signed 32-bit number other than the absent one, and the fields
  // valid. Every such text is one that from_str accepts.
  static bool is_plain_descriptor_text(std::string_view text) {
    // One bit per marker: c, r, a, A, R, l, i.
    constexpr unsigned kChain = 1, kResidueNumber = 2, kAtomNumber = 4, kAtomName = 8,
                       kResidueName = 16, kAlternateLocation = 32, kInsertionCode = 64;
    unsigned seen = 0;
    std::size_t i = 0;
    const std::size_t size = text.size();
    while (i < size) {
      unsigned field = 0;
      switch (text[i]) {
        case 'c':
          field = kChain;
          break;
        case 'r':
          field = kResidueNumber;
          break;
        case 'a':
          field = kAtomNumber;
          break;
        case 'A':
          field = kAtomName;
          break;
        case 'R':
          field = kResidueName;
          break;
        case 'l':
          field = kAlternateLocation;
          break;
        case 'i':
          field = kInsertionCode;
          break;
        default:
          return false;
      }
      if ((seen & field) != 0 || i + 2 >= size || text[i + 1] != '<') return false;
      seen |= field;
      i += 2;
      const std::size_t start = i;
      if (field == kResidueNumber || field == kAtomNumber) {
        if (text[i] == '-') ++i;
        const std::size_t digits = i;
        std::int64_t magnitude = 0;
        while (i < size && i - digits <= 10 && text[i] >= '0' && text[i] <= '9') {
          magnitude = magnitude * 10 + (text[i] - '0');
          ++i;
        }
        if (i == digits || i - digits > 10 || (text[digits] == '0' && i - start > 1) ||
            magnitude > std::numeric_limits<std::int32_t>::max()) {
          return false;
        }
      } else {
        for (; i < size && text[i] != '>'; ++i) {
          const char c = text[i];
          if (c == '<' || c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
              c == '\r') {
            return false;
          }
        }
        if (i == start) return false;
      }
      if (i == size || text[i] != '>') return false;
      ++i;
    }
    const bool names_something =
        (seen & (kChain | kResidueNumber | kAtomNumber | kAtomName | kResidueName)) != 0;
    const bool insertion_alone = (seen & kInsertionCode) != 0 && (seen & kResidueNumber) == 0;
    return names_something && !insertion_alone;
  }

  static bool is_number_field(Field field) {
    return field == Field::kAtomNumber || field == Field::kResidueNumber;
  }

  // The field that a marker names, or kNone; the markers are tried in the order the text form
  // writes them.
  static Field field_of_marker(const std::string& marker) {
    if (marker == "c") return Field::kChainName;
    if (marker == "r") return Field::kResidueNumber;
    if (marker == "i") return Field::kInsertionCode;
    if (marker == "a") return Field::kAtomNumber;
    if (marker == "l") return Field::kAlternateLocation;
    if (marker == "R") return Field::kResidueName;
    if (marker == "A") return Field::kAtomName;
    return Field::kNone;
  }

  // The marker of a field other than kNone.
  static const std::string& marker_of_field(Field field) {
    // In the order of Field.
    static const std::string markers[] = {"a", "c", "r", "R", "A", "l", "i"};
    return markers[static_cast<int>(field)];
  }

  // The number field or the text field that a field names, const or not with the descriptor.
  template <typename Self>
  static auto number_field_of(Self& self, Field field) -> decltype((self.atom_number)) {
    return field == Field::kAtomNumber ? self.atom_number : self.residue_number;
  }

  template <typename Self>
  static auto text_field_of(Self& self, Field field) -> decltype((self.chain_name)) {
    switch (field) {
      case Field::kChainName:
        return self.chain_name;
      case Field::kResidueName:
        return self.residue_name;
      case Field::kAtomName:
        return self.atom_name;
      case Field::kAlternateLocation:
        return self.alternate_location;
      default:
        return self.insertion_code;
    }
  }

  // Whether writing the fields in order, as str does, gives exactly the text.
  bool written_as(const std::string& fields, const std::string& text) const {
    std::size_t position = 0;
    const auto take = [&](std::string_view part) {
      if (text.compare(position, part.size(), part) != 0) return false;
      position += part.size();
      return true;
    };
    for (const char f : fields) {
      const Field field = static_cast<Field>(f);
      std::string number;
      if (is_number_field(field)) {
        if (number_field_of(*this, field) == kAbsentNumber) continue;
        number = std::to_string(number_field_of(*this, field));
      } else if (text_field_of(*this, field).empty()) {
        continue;
      }
      const std::string& value = is_number_field(field) ? number : text_field_of(*this, field);
      if (!take(marker_of_field(field)) || !take("<") || !take(value) || !take(">")) return false;
    }
    return position == text.size();
  }

  // Appends marker<value> when the field is given.
  void append_field(Field field, std::string& out) const {
    if (field == Field::kNone) return;
    if (is_number_field(field)) {
      const std::int32_t number = number_field_of(*this, field);
      if (number == kAbsentNumber) return;
      out += marker_of_field(field);
      out += '<';
      out += std::to_string(number);
    } else {
      const std::string& text = text_field_of(*this, field);
      if (text.empty()) return;
      out += marker_of_field(field);
      out += '<';
      out += text;
    }
    out += '>';
  }
};

// A contact between two sites; the two-descriptor constructor puts the smaller one first, so both
// orders of the same two sites give one pair.
class ChainResidueAtomDescriptorsPair {
 public:
  ChainResidueAtomDescriptor first;
  ChainResidueAtomDescriptor second;

  ChainResidueAtomDescriptorsPair() = default;

  ChainResidueAtomDescriptorsPair(ChainResidueAtomDescriptor x, ChainResidueAtomDescriptor y)
      : first(std::move(x)), second(std::move(y)) {
    if (!(first < second)) std::swap(first, second);
  }

  bool operator<(const ChainResidueAtomDescriptorsPair& other) const {
    if (first < other.first) return true;
    if (other.first < first) return false;
    return second < other.second;
  }

  // The two text forms joined by one space.
  std::string str() const { return first.str() + " " + second.str(); }
};

// Reads two descriptor tokens into a pair. A missing token reads as the empty text; any text that
// does not parse throws its message, leaving the pair unchanged.
inline std::istream& operator>>(std::istream& input, ChainResidueAtomDescriptorsPair& pair) {
  ChainResidueAtomDescriptor descriptors[2];
  for (ChainResidueAtomDescriptor& descriptor : descriptors) {
    std::string token;
    if (!(input >> token)) token.clear();
    const std::string message = ChainResidueAtomDescriptor::from_str(token, descriptor);
    if (!message.empty()) throw std::runtime_error(message);
  }
  pair = ChainResidueAtomDescriptorsPair(std::move(descriptors[0]), std::move(descriptors[1]));
  return input;
}

}  // namespace auxiliaries
