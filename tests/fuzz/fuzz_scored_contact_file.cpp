// Fuzz target: the scored-contact-file reader. Whatever it reads must be written back, each
// score with all its digits, and read again to the same map.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>

#include "auxiliaries/ChainResidueAtomDescriptor.h"
#include "auxiliaries/IOUtilities.h"
#include "fuzz_support.h"

using auxiliaries::ChainResidueAtomDescriptorsPair;
using auxiliaries::IOUtilities;
using ScoreMap = std::map<ChainResidueAtomDescriptorsPair, double>;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream input(std::string(reinterpret_cast<const char*>(data), size));
  ScoreMap scores;
  try {
    IOUtilities::read_lines_to_container(input, IOUtilities::read_line_to_map<ScoreMap>, scores);
  } catch (const std::runtime_error&) {
  }

  std::ostringstream text;
  text.precision(17);
  for (const auto& [contact, score] : scores) {
    FUZZ_CHECK(!(contact.second < contact.first));
    text << contact.str() << ' ' << score << '\n';
  }
  std::istringstream written(text.str());
  ScoreMap again;
  IOUtilities::read_lines_to_container(written, IOUtilities::read_line_to_map<ScoreMap>, again);
  FUZZ_CHECK(again.size() == scores.size());
  auto it = again.begin();
  for (const auto& [contact, score] : scores) {
    FUZZ_CHECK(contact.first == it->first.first && contact.second == it->first.second);
    FUZZ_CHECK(std::memcmp(&score, &it->second, sizeof score) == 0 || score == it->second);
    ++it;
  }
  return 0;
}
