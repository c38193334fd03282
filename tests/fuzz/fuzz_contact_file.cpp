// Fuzz target: the contact-file reader. Whatever it reads must be written back and read again to
// the same set, and the contact neighbourhood of every contact must be found in it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>

#include "auxiliaries/ChainResidueAtomDescriptor.h"
#include "auxiliaries/IOUtilities.h"
#include "contacts/contact_neighbourhood.h"
#include "fuzz_support.h"

using auxiliaries::ChainResidueAtomDescriptorsPair;
using auxiliaries::IOUtilities;
using ContactSet = std::set<ChainResidueAtomDescriptorsPair>;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream input(std::string(reinterpret_cast<const char*>(data), size));
  ContactSet contacts;
  try {
    IOUtilities::read_lines_to_container(input, IOUtilities::read_line_to_set<ContactSet>,
                                         contacts);
  } catch (const std::runtime_error&) {
  }

  std::string text;
  for (const ChainResidueAtomDescriptorsPair& contact : contacts) {
    FUZZ_CHECK(!(contact.second < contact.first));
    text += contact.str() + "\n";
  }
  std::istringstream written(text);
  ContactSet again;
  IOUtilities::read_lines_to_container(written, IOUtilities::read_line_to_set<ContactSet>, again);
  FUZZ_CHECK(again.size() == contacts.size());
  FUZZ_CHECK(std::equal(
      again.begin(), again.end(), contacts.begin(),
      [](const ChainResidueAtomDescriptorsPair& a, const ChainResidueAtomDescriptorsPair& b) {
        return a.first == b.first && a.second == b.second;
      }));

  const ContactIndex index(contacts);
  for (const ChainResidueAtomDescriptorsPair& contact : contacts) {
    for_each_neighbour_contact(
        contact, index,
        [](std::int32_t i, std::int32_t j, const ChainResidueAtomDescriptorsPair& found) {
          FUZZ_CHECK(i >= -kSideSpotReach && i <= kSideSpotReach);
          FUZZ_CHECK(j >= -kSideSpotReach && j <= kSideSpotReach);
          FUZZ_CHECK(!(found.second < found.first));
        });
  }
  return 0;
}
