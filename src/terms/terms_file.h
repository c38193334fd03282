// The residue-terms file: the potentials, weights and calibration of the residue terms as text.
//
//   cpann-residue-terms 2
//   # any number of comment lines
//   weights PAIR BURIAL ORIENTATION TYPED          (of the structure's energy and z-score)
//   residue_weights PAIR BURIAL ORIENTATION TYPED  (of the residue energies of the residue score)
//   typed_orientation FILE BYTES CHECKSUM  (the typed orientation table: a file in the folder of
//                                           this one, its size and its 128-bit checksum in hex)
//   native_mean INTERCEPT SLOPE
//   native_variance CONSTANT PER_INVERSE_RESIDUES
//   residue_quantiles Q0 ... Q100
//   pair A A V0 ... V15                  (a line per ordered pair of one-letter codes)
//   burial A V0 ... V49                  (a line per one-letter code)
//   orientation C D T1 P1 T2 V0 ... V35  (a line per class, distance and three angle bins; the
//                                         values over the last azimuth, then the dihedral)
//
// Values are separated by one space; the lines come in the order above, each table's in the order
// of its indices. A file of the first version, "cpann-residue-terms 1", has three weights and no
// typed_orientation line: its typed orientation term is 0, and its residue weights are its weights.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "io/number_text.h"
#include "terms/residue_terms.h"

namespace terms {

constexpr const char* kTermsFileHeader = "cpann-residue-terms 2";
constexpr const char* kTermsFileHeaderFirst = "cpann-residue-terms 1";

namespace terms_file_detail {

inline void append_value(std::string& text, double value, const char* format) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  text.push_back(' ');
  text += buffer;
}

// A table value with two decimals, "-0.00" written as "0.00".
inline void append_table_value(std::string& text, double value) {
  append_value(text, value == 0.0 ? 0.0 : value, "%.2f");
  if (text.size() >= 5 && text.compare(text.size() - 5, 5, "-0.00") == 0) {
    text.erase(text.size() - 5, 1);
  }
}

// The words that start the orientation line of the index, class, distance and three angle bins,
// written into key, replacing what it held (no allocation once it is long enough).
inline void write_orientation_key(int line, std::string& key) {
  int rest = line;
  const int t2 = rest % kAngleBins;
  rest /= kAngleBins;
  const int p1 = rest % kAngleBins;
  rest /= kAngleBins;
  const int t1 = rest % kAngleBins;
  rest /= kAngleBins;
  const int d = rest % kOrientationDistanceBins;
  const int c = rest / kOrientationDistanceBins;
  key.assign("orientation");
  for (const int word : {c, d, t1, p1, t2}) {
    key.push_back(' ');
    key += std::to_string(word);
  }
}

// The same words as a text of their own.
inline std::string orientation_key(int line) {
  std::string key;
  write_orientation_key(line, key);
  return key;
}

// Reads a number written with two decimals, as the tables' values are ("-12.34", "0.05"), at
// `at`, up to `end` or the first space before it: its digits as one integer divided by 100, which
// gives the double nearest the decimal value, as a reader of any decimal text does, since the
// integer is exact and the division correctly rounded. Moves `at` past the number and returns
// true; returns false, moving nothing, for a word of another form or with more than 13 digits
// before the point.
inline bool scan_two_decimals(const char*& at, const char* end, double& value) {
  const char* p = at;
  const bool negative = p != end && *p == '-';
  if (negative) ++p;
  const char* const digits = p;
  std::int64_t whole = 0;
  while (p != end && *p >= '0' && *p <= '9' && p - digits < 14) whole = whole * 10 + (*p++ - '0');
  if (p == digits || p - digits > 13 || end - p < 3 || p[0] != '.' || p[1] < '0' || p[1] > '9' ||
      p[2] < '0' || p[2] > '9' || (end - p > 3 && p[3] != ' ')) {
    return false;
  }
  const double magnitude =
      static_cast<double>(whole * 100 + (p[1] - '0') * 10 + (p[2] - '0')) / 100.0;
  value = negative ? -magnitude : magnitude;
  at = p + 3;
  return true;
}

// Whether the whole word is a number with two decimals as scan_two_decimals reads it; stores it
// in value when it is.
inline bool parse_two_decimals(std::string_view word, double& value) {
  const char* at = word.data();
  const char* const end = word.data() + word.size();
  double result = 0;
  if (!scan_two_decimals(at, end, result) || at != end) return false;
  value = result;
  return true;
}

}  // namespace terms_file_detail

// Whether name can name a file in the folder of the terms file: not empty, no '/', not "." or "..".
inline bool is_plain_file_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// Whether every weight, calibration value and table value is a finite number.
inline bool all_finite(const TermTables& t) {
  const auto finite = [](const std::vector<double>& values) {
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
  };
  const TermCalibration& c = t.calibration;
  const TermWeights& w = t.weights;
  const TermWeights& r = t.residue_weights;
  return finite({w.pair, w.burial, w.orientation, w.typed, r.pair, r.burial, r.orientation, r.typed,
                 c.mean_intercept, c.mean_slope, c.variance_constant,
                 c.variance_per_inverse_residues}) &&
         finite(c.residue_quantiles) && finite(t.pair) && finite(t.burial) &&
         finite(t.orientation);
}

// The text of a terms file whose typed orientation table is the file typed_file beside it;
// comment is put in as lines starting with "# ". Fails when a value is not a finite number,
// which no terms file may hold.
inline std::string terms_file_text(const TermTables& t, const std::vector<std::string>& comment,
                                   const std::string& typed_file) {
  using terms_file_detail::append_table_value;
  using terms_file_detail::append_value;
  if (!t.typed || t.typed->empty() || !is_plain_file_name(typed_file)) {
    throw std::logic_error("a terms file names its typed orientation table");
  }
  if (!all_finite(t)) {
    throw std::runtime_error("The residue terms hold a value that is not a finite number.");
  }
  std::string text = std::string(kTermsFileHeader) + "\n";
  for (const std::string& line : comment) text += "# " + line + "\n";
  text += "weights";
  for (const double w : {t.weights.pair, t.weights.burial, t.weights.orientation, t.weights.typed}) {
    append_value(text, w, "%.6g");
  }
  text += "\nresidue_weights";
  for (const double w : {t.residue_weights.pair, t.residue_weights.burial,
                         t.residue_weights.orientation, t.residue_weights.typed}) {
    append_value(text, w, "%.6g");
  }
  text += "\ntyped_orientation " + typed_file + " " + std::to_string(kTypedCells) + " " +
          typed_table_checksum(t.typed->data());
  text += "\nnative_mean";
  append_value(text, t.calibration.mean_intercept, "%.6f");
  append_value(text, t.calibration.mean_slope, "%.6f");
  text += "\nnative_variance";
  append_value(text, t.calibration.variance_constant, "%.6f");
  append_value(text, t.calibration.variance_per_inverse_residues, "%.6f");
  text += "\nresidue_quantiles";
  for (const double q : t.calibration.residue_quantiles) append_value(text, q, "%.4f");
  text += "\n";
  for (int a = 0; a < kTypes; ++a) {
    for (int b = 0; b < kTypes; ++b) {
      text += std::string("pair ") + letter_of_type(a) + " " + letter_of_type(b);
      for (int d = 0; d < kPairBins; ++d) append_table_value(text, t.pair[(a * kTypes + b) * kPairBins + d]);
      text += "\n";
    }
  }
  for (int a = 0; a < kTypes; ++a) {
    text += std::string("burial ") + letter_of_type(a);
    for (int c = 0; c < kBurialBins; ++c) append_table_value(text, t.burial[a * kBurialBins + c]);
    text += "\n";
  }
  constexpr int kLine = kAngleBins * kAngleBins;
  for (int line = 0; line < kOrientationCells / kLine; ++line) {
    text += terms_file_detail::orientation_key(line);
    for (int k = 0; k < kLine; ++k) append_table_value(text, t.orientation[line * kLine + k]);
    text += "\n";
  }
  return text;
}

// The tables of a terms file's text; path names the file in messages, and its folder holds the
// typed orientation table.
inline TermTables read_terms_text(std::string_view text, const std::string& path) {
  TermTables t;
  std::size_t at = 0;
  std::size_t line_number = 0;
  std::string_view line;
  const auto fail = [&](const std::string& what) {
    return std::runtime_error("Line " + std::to_string(line_number) + " of residue-terms file '" +
                              path + "' " + what + ".");
  };
  const auto next_line = [&]() -> bool {
    if (at >= text.size()) return false;
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) {
      ++line_number;
      throw fail("does not end with a line break");
    }
    line = text.substr(at, end - at);
    at = end + 1;
    ++line_number;
    if (!line.empty() && line.back() == '\r') throw fail("ends in a carriage return (Windows line ends)");
    return true;
  };
  const auto number = [&](std::string_view word) {
    double value = 0;
    if (!terms_file_detail::parse_two_decimals(word, value) && !parse_finite(word, value)) {
      throw fail("holds '" + std::string(word) + "' where a finite number belongs");
    }
    return value;
  };
  // Reads the next line, which must start with the words of its key and hold count numbers after
  // them, one space before each, into values.
  const auto expect_into = [&](const std::string& key, std::size_t count, double* values) {
    if (!next_line()) {
      ++line_number;
      throw fail("is missing: the file ends before the line '" + key + " ...'");
    }
    if (line.compare(0, key.size(), key) != 0 ||
        (line.size() > key.size() && line[key.size()] != ' ')) {
      throw fail("should start with '" + key + "'");
    }
    const std::string_view rest = line.substr(key.size());
    // A line of count two-decimal values read in one pass; any other line word by word below,
    // which finds what is wrong with it.
    const char* at = rest.data();
    const char* const end = rest.data() + rest.size();
    std::size_t read = 0;
    while (read < count && at != end && *at == ' ') {
      ++at;
      if (!terms_file_detail::scan_two_decimals(at, end, values[read])) break;
      ++read;
    }
    if (read == count && at == end) return;
    if (static_cast<std::size_t>(std::count(rest.begin(), rest.end(), ' ')) != count) {
      throw fail("should hold " + std::to_string(count) + " numbers after '" + key + "'");
    }
    std::size_t start = 1;
    for (std::size_t k = 0; k < count; ++k) {
      const std::size_t space = std::min(rest.find(' ', start), rest.size());
      values[k] = number(rest.substr(start, space - start));
      start = space + 1;
    }
  };
  const auto expect = [&](const std::string& key, std::size_t count) {
    std::vector<double> values(count);
    expect_into(key, count, values.data());
    return values;
  };

  if (!next_line() || (line != kTermsFileHeader && line != kTermsFileHeaderFirst)) {
    throw std::runtime_error("'" + path + "' is not a residue-terms file (its first line is not '" +
                             kTermsFileHeader + "').");
  }
  const bool first_version = line == kTermsFileHeaderFirst;
  // Comments.
  std::size_t before = at;
  std::size_t line_before = line_number;
  while (next_line() && !line.empty() && line.front() == '#') {
    before = at;
    line_before = line_number;
  }
  at = before;
  line_number = line_before;

  const std::vector<double> weights = expect("weights", first_version ? 3 : 4);
  t.weights = {weights[0], weights[1], weights[2], first_version ? 0.0 : weights[3]};
  // The weights that fit-residue-terms takes: none below 0, at least one above.
  const auto check_weights = [&](const std::vector<double>& values) {
    if (*std::min_element(values.begin(), values.end()) < 0) throw fail("gives a weight below 0");
    double sum = 0;
    for (const double w : values) sum += w;
    if (sum <= 0) throw fail("gives weights that are all 0");
  };
  check_weights(weights);
  t.residue_weights = t.weights;
  if (!first_version) {
    const std::vector<double> residue = expect("residue_weights", 4);
    check_weights(residue);
    t.residue_weights = {residue[0], residue[1], residue[2], residue[3]};
    if (!next_line()) {
      ++line_number;
      throw fail("is missing: the file ends before the line 'typed_orientation ...'");
    }
    std::vector<std::string_view> words;
    for (std::size_t start = 0;;) {
      const std::size_t space = line.find(' ', start);
      words.push_back(line.substr(start, space == std::string_view::npos ? line.npos : space - start));
      if (space == std::string_view::npos) break;
      start = space + 1;
    }
    if (words.empty() || words[0] != "typed_orientation") {
      throw fail("should start with 'typed_orientation'");
    }
    if (words.size() != 4) throw fail("should hold a file name, its size and its checksum");
    const std::string name(words[1]);
    if (!is_plain_file_name(name)) {
      throw fail("names the typed orientation table '" + name +
                 "', which is not a file name in the folder of the terms file");
    }
    if (words[2] != std::to_string(kTypedCells)) {
      throw fail("gives the typed orientation table " + std::string(words[2]) + " bytes instead of " +
                 std::to_string(kTypedCells));
    }
    const std::size_t slash = path.rfind('/');
    const std::string table_path =
        slash == std::string::npos ? name : path.substr(0, slash + 1) + name;
    auto table = std::make_shared<TypedTable>(TypedTable::map_file(table_path));
    const std::string checksum = typed_table_checksum(table->data());
    if (checksum != words[3]) {
      throw fail("gives the checksum " + std::string(words[3]) + " of the typed orientation table '" +
                 table_path + "', whose checksum is " + checksum +
                 " (the table is not the one this file was written with)");
    }
    t.typed = std::move(table);
  }
  const std::vector<double> mean = expect("native_mean", 2);
  t.calibration.mean_intercept = mean[0];
  t.calibration.mean_slope = mean[1];
  const std::vector<double> variance = expect("native_variance", 2);
  t.calibration.variance_constant = variance[0];
  t.calibration.variance_per_inverse_residues = variance[1];
  if (variance[0] < 0 || variance[1] < 0 || variance[0] + variance[1] <= 0) {
    throw fail("gives a variance that is not positive");
  }
  t.calibration.residue_quantiles = expect("residue_quantiles", kScoreQuantiles);
  for (std::size_t k = 1; k < t.calibration.residue_quantiles.size(); ++k) {
    if (t.calibration.residue_quantiles[k] < t.calibration.residue_quantiles[k - 1]) {
      throw fail("gives quantiles that are not in rising order");
    }
  }
  for (int a = 0; a < kTypes; ++a) {
    for (int b = 0; b < kTypes; ++b) {
      expect_into(std::string("pair ") + letter_of_type(a) + " " + letter_of_type(b), kPairBins,
                  t.pair.data() + (a * kTypes + b) * kPairBins);
    }
  }
  for (int a = 0; a < kTypes; ++a) {
    expect_into(std::string("burial ") + letter_of_type(a), kBurialBins,
                t.burial.data() + a * kBurialBins);
  }
  constexpr int kLine = kAngleBins * kAngleBins;
  std::string key;
  for (int index = 0; index < kOrientationCells / kLine; ++index) {
    terms_file_detail::write_orientation_key(index, key);
    expect_into(key, kLine, t.orientation.data() + index * kLine);
  }
  if (next_line()) throw fail("is one too many: the file should end before it");
  return t;
}

// The tables of the terms file at path.
inline TermTables read_terms_file(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
    throw std::runtime_error("Residue-terms file '" + path + "' does not exist.");
  }
  const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0 || ::fstat(file, &status) != 0) {
    if (file >= 0) ::close(file);
    throw std::runtime_error("Could not read residue-terms file '" + path + "'.");
  }
  const std::size_t size = static_cast<std::size_t>(status.st_size);
  if (size == 0) {
    ::close(file);
    return read_terms_text(std::string_view(), path);
  }
  // The text is read where the system keeps the file, without a copy. fit-residue-terms replaces
  // a terms file by renaming a new one over it, so the mapped file keeps its bytes meanwhile.
  void* const mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file, 0);
  ::close(file);
  if (mapped == MAP_FAILED) {
    throw std::runtime_error("Could not read residue-terms file '" + path + "'.");
  }
  const std::unique_ptr<void, std::function<void(void*)>> unmap(
      mapped, [size](void* address) { ::munmap(address, size); });
  return read_terms_text(std::string_view(static_cast<const char*>(mapped), size), path);
}

}  // namespace terms
