// Fuzz target: the descriptor parser. A text that parses must be a valid descriptor whose own
// text form parses back to it; a text that fails must leave the output descriptor untouched.
// The bytes also go through the pair reader, and two parsed descriptors through the ordering.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>

#include "auxiliaries/ChainResidueAtomDescriptor.h"
#include "fuzz_support.h"

using auxiliaries::ChainResidueAtomDescriptor;
using auxiliaries::ChainResidueAtomDescriptorsPair;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  ChainResidueAtomDescriptor parsed;
  parsed.chain_name = "untouched";
  const ChainResidueAtomDescriptor before = parsed;
  const std::string message = ChainResidueAtomDescriptor::from_str(text, parsed);
  if (message.empty()) {
    FUZZ_CHECK(parsed.valid());
    ChainResidueAtomDescriptor again;
    FUZZ_CHECK(ChainResidueAtomDescriptor::from_str(parsed.str(), again).empty());
    FUZZ_CHECK(again == parsed);
    FUZZ_CHECK(!(parsed < again) && !(again < parsed));
  } else {
    FUZZ_CHECK(parsed == before);
    FUZZ_CHECK(message.back() == '.');
  }

  std::istringstream input(text);
  ChainResidueAtomDescriptorsPair pair;
  try {
    input >> pair;
    FUZZ_CHECK(!(pair.second < pair.first));
    FUZZ_CHECK(pair.first.valid() && pair.second.valid());
    ChainResidueAtomDescriptorsPair reversed(pair.second, pair.first);
    FUZZ_CHECK(!(reversed < pair) && !(pair < reversed));
  } catch (const std::runtime_error&) {
  }
  return 0;
}
