// Fuzz target: the pattern-stream reader and the annotated-record reader. Both split the bytes at
// whitespace into words; every code word must be decimal digits with a value up to 2^64 - 1, and
// a word that is not fails with a message naming it and its line. The codes read must be written
// back as one decimal number per line.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "auxiliaries/ChainResidueAtomDescriptor.h"
#include "fuzz_support.h"
#include "patterns/pattern_codes.h"

namespace {

// A word holds no newline, so one line number, counted from 1, places it fully.
struct Word {
  std::string text;
  std::size_t line;
};

// Splits the text independently of the readers under test, so their codes, records and messages
// can be compared with a second answer. Empty or blank text gives no words.
std::vector<Word> words_of(const std::string& text) {
  std::vector<Word> words;
  std::size_t line = 1;
  std::size_t i = 0;
  const auto space = [](char c) {
    return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
  };
  while (i < text.size()) {
    if (space(text[i])) {
      // Only a newline advances the count, so "\r\n" counts as one line and a lone "\r" as none.
      if (text[i] == '\n') ++line;
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < text.size() && !space(text[i])) ++i;
    words.push_back({text.substr(start, i - start), line});
  }
  return words;
}

// The value of a word of digits up to 2^64 - 1, compared as text after its leading zeros.
bool code_of(const std::string& word, std::uint64_t& code) {
  if (word.empty() || word.find_first_not_of("0123456789") != std::string::npos) return false;
  // For a word of zeros alone the search returns npos, which substr would reject by throwing; the
  // clamp to the word's size gives empty digits instead, and so the value 0.
  const std::string digits = word.substr(std::min(word.find_first_not_of('0'), word.size()));
  const std::string largest = "18446744073709551615";
  // Digit strings of equal length order as text just as they do as numbers: 18446744073709551616
  // is refused here, while 0018446744073709551615 passes because its zeros are already gone.
  if (digits.size() > largest.size() || (digits.size() == largest.size() && digits > largest)) {
    return false;
  }
  code = 0;
  // The bound checked above keeps this sum from wrapping around.
  for (const char c : digits) code = code * 10 + static_cast<std::uint64_t>(c - '0');
  return true;
}

// Runs the call and turns a thrown exception into its message. An empty result stands for success,
// and whatever the callbacks stored before the throw is kept for the comparison.
template <typename F>
std::string failure_of(F f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const MemoryFile file(data, size);
  const std::vector<Word> words = words_of(text);

  std::vector<std::uint64_t> codes;
  const std::string failure = failure_of([&] {
    for_each_pattern_code([&codes](std::uint64_t code) { codes.push_back(code); },
                          file.descriptor());
  });
  std::vector<std::uint64_t> expected_codes;
  std::string expected_failure;
  for (const Word& word : words) {
    std::uint64_t code = 0;
    if (!code_of(word.text, code)) {
      expected_failure = "Invalid pattern code '" + InputScanner::shown_word(word.text) +
                         "' on line " + std::to_string(word.line) + ".";
      break;
    }
    // A zero is a valid code but is not expected to reach the callback: "5 0 7" gives 5 and 7.
    if (code != 0) expected_codes.push_back(code);
  }
  // Codes ahead of the first faulty word must have been delivered, so this holds for failed reads
  // too.
  FUZZ_CHECK(codes == expected_codes);
  FUZZ_CHECK(failure == expected_failure);

  std::ostringstream written;
  write_pattern_codes(codes, written);
  std::string expected_text;
  for (const std::uint64_t code : codes) expected_text += std::to_string(code) + "\n";
  FUZZ_CHECK(written.str() == expected_text);

  // The first reader moved the offset of the shared descriptor; without the rewind the record
  // reader would not start at the first word.
  FUZZ_CHECK(lseek(file.descriptor(), 0, SEEK_SET) == 0);
  std::vector<std::string> records;
  const std::string record_failure = failure_of([&] {
    for_each_pattern_record(
        [&records](const std::string& first, const std::string& second, std::uint64_t code) {
          records.push_back(first + " " + second + " " + std::to_string(code));
        },
        file.descriptor());
  });
  std::vector<std::string> expected_records;
  std::string expected_record_failure;
  for (std::size_t i = 0; i < words.size() && expected_record_failure.empty(); i += 3) {
    std::string record;
    for (std::size_t field = 0; field < 3 && expected_record_failure.empty(); ++field) {
      // This can be true only from the second field on, so words is not empty here. With four
      // words, the second record fails at its second field and the message takes the fourth word's
      // line.
      if (i + field == words.size()) {
        expected_record_failure =
            "Incomplete record on line " + std::to_string(words.back().line) + ".";
        break;
      }
      const Word& word = words[i + field];
      const std::string at = "' on line " + std::to_string(word.line) + ".";
      std::uint64_t code = 0;
      auxiliaries::ChainResidueAtomDescriptor descriptor;
      if (field < 2 &&
          !auxiliaries::ChainResidueAtomDescriptor::from_str(word.text, descriptor).empty()) {
        expected_record_failure = "Invalid descriptor '" + InputScanner::shown_word(word.text) + at;
      } else if (field == 2 && !code_of(word.text, code)) {
        expected_record_failure =
            "Invalid pattern code '" + InputScanner::shown_word(word.text) + at;
      }
      // Descriptors are compared as written but the code as a number, so "007" becomes "7". Unlike
      // in the plain code stream, a code of 0 is kept.
      record += field == 2 ? std::to_string(code) : word.text + " ";
    }
    // A record with a fault in it is dropped whole, while the complete ones before it stay
    // expected.
    if (expected_record_failure.empty()) expected_records.push_back(record);
  }
  FUZZ_CHECK(records == expected_records);
  FUZZ_CHECK(record_failure == expected_record_failure);
  return 0;
}
