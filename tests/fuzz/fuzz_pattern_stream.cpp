// Fuzz target: the pattern-stream reader and the annotated-record reader of evaluate-data. Both
// must read what formatted stream extraction reads from the same bytes (with the one difference
// that a number starting with "-" ends the input instead of wrapping around), and the codes read
// must be written back as one decimal number per line.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "input_scanner.h"
#include "pattern_codes.h"

namespace {

struct Record {
  std::string first;
  std::string second;
  std::uint64_t code;
  bool operator==(const Record& other) const {
    return first == other.first && second == other.second && code == other.code;
  }
};

// Extracts an unsigned 64-bit number as operator>> does, refusing a leading "-".
bool extract_code(std::istream& input, std::uint64_t& code) {
  input >> std::ws;
  if (input.peek() == '-') return false;
  code = 0;
  input >> code;
  return !input.fail();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const MemoryFile file(data, size);

  const std::vector<std::uint64_t> codes = read_pattern_codes(file.descriptor());
  std::vector<std::uint64_t> expected_codes;
  {
    std::istringstream input(text);
    std::uint64_t code = 0;
    while (input.good() && extract_code(input, code)) {
      if (code != 0) expected_codes.push_back(code);
    }
  }
  FUZZ_CHECK(codes == expected_codes);

  std::ostringstream written;
  write_pattern_codes(codes, written);
  std::string expected_text;
  for (const std::uint64_t code : codes) expected_text += std::to_string(code) + "\n";
  FUZZ_CHECK(written.str() == expected_text);

  FUZZ_CHECK(lseek(file.descriptor(), 0, SEEK_SET) == 0);
  std::vector<Record> records;
  {
    InputScanner scanner(file.descriptor());
    Record record;
    while (scanner.read_word(record.first) && scanner.read_word(record.second) &&
           scanner.read_unsigned(record.code)) {
      records.push_back(record);
    }
  }
  std::vector<Record> expected_records;
  {
    std::istringstream input(text);
    Record record;
    while (input >> record.first >> record.second && extract_code(input, record.code)) {
      expected_records.push_back(record);
    }
  }
  FUZZ_CHECK(records == expected_records);
  return 0;
}
