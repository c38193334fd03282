// Fuzz target: the contact-file reader. It must read what the model of the strict rules reads, or
// fail with the model's message; whatever it reads must be written back and read again to the
// same set, and the contact neighbourhood of every contact must be found in it, the same contacts
// in the same order as a plain map of the contacts by their descriptors finds. A word made
// malformed must leave the set as it was or fail with one line naming the word's line.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "auxiliaries/ChainResidueAtomDescriptor.h"
#include "auxiliaries/IOUtilities.h"
#include "contact_file_model.h"
#include "contacts/contact_neighbourhood.h"
#include "fuzz_support.h"

using auxiliaries::ChainResidueAtomDescriptor;
using auxiliaries::ChainResidueAtomDescriptorsPair;
using auxiliaries::IOUtilities;
using ContactSet = std::set<ChainResidueAtomDescriptorsPair>;

namespace {

// Reads the text as a file into the set; returns the message of the error that stopped the read,
// or an empty text, and the name the file was read by.
std::string read_contacts(const std::string& text, ContactSet& contacts, std::string& name) {
  const MemoryFile file(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  name = file.name();
  try {
    IOUtilities::read_file_to_container(name, IOUtilities::read_line_to_set<ContactSet>,
                                        contacts);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

bool same(const ContactSet& a, const ContactSet& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](const ChainResidueAtomDescriptorsPair& x,
                       const ChainResidueAtomDescriptorsPair& y) {
                      return x.first == y.first && x.second == y.second;
                    });
}

// The contact between two sites as the neighbourhood defines it, found the plain way: a map of
// every contact by its two descriptors with residue names erased, the last in set order kept.
class PlainIndex {
 public:
  explicit PlainIndex(const ContactSet& contacts) {
    for (const ChainResidueAtomDescriptorsPair& contact : contacts) {
      index_[ChainResidueAtomDescriptorsPair(erased(contact.first, 0), erased(contact.second, 0))] =
          &contact;
    }
  }

  // The contact between the first site moved by i and the second moved by j, or nullptr.
  const ChainResidueAtomDescriptorsPair* find(const ChainResidueAtomDescriptorsPair& contact,
                                              std::int32_t i, std::int32_t j) const {
    const auto found = index_.find(
        ChainResidueAtomDescriptorsPair(erased(contact.first, i), erased(contact.second, j)));
    return found == index_.end() ? nullptr : found->second;
  }

 private:
  static ChainResidueAtomDescriptor erased(const ChainResidueAtomDescriptor& d, std::int32_t by) {
    ChainResidueAtomDescriptor result = d;
    result.residue_number = static_cast<std::int32_t>(static_cast<std::uint32_t>(d.residue_number) +
                                                      static_cast<std::uint32_t>(by));
    result.residue_name.clear();
    return result;
  }

  std::map<ChainResidueAtomDescriptorsPair, const ChainResidueAtomDescriptorsPair*> index_;
};

ChainResidueAtomDescriptor descriptor_of(const std::string& word) {
  ChainResidueAtomDescriptor descriptor;
  ChainResidueAtomDescriptor::from_str(word, descriptor);
  return descriptor;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  ContactSet contacts;
  std::string name;
  const std::string failure = read_contacts(text, contacts, name);

  // The model; the first faulty line decides the message.
  ContactSet expected;
  std::string expected_failure;
  const std::vector<contact_file_model::Line> lines = contact_file_model::lines_of(text);
  for (std::size_t i = 0; i < lines.size() && expected_failure.empty(); ++i) {
    const contact_file_model::Line& line = lines[i];
    if (line.empty) continue;
    for (std::size_t k = 0; k < 2 && expected_failure.empty(); ++k) {
      if (k == line.words.size()) {
        expected_failure = "Line " + std::to_string(i + 1) + " of '" + name +
                           "' does not start with two descriptors.";
      } else if (!contact_file_model::is_descriptor(line.words[k].text)) {
        expected_failure = "Invalid descriptor '" + InputScanner::shown_word(line.words[k].text) +
                           "' on line " + std::to_string(i + 1) + " of '" + name + "'.";
      }
    }
    if (expected_failure.empty()) {
      expected.emplace(descriptor_of(line.words[0].text), descriptor_of(line.words[1].text));
    }
  }
  FUZZ_CHECK(failure == expected_failure);
  // Contacts read before a fault stay in the set.
  FUZZ_CHECK(same(contacts, expected));

  std::string written;
  for (const ChainResidueAtomDescriptorsPair& contact : contacts) {
    FUZZ_CHECK(!(contact.second < contact.first));
    written += contact.str() + "\n";
  }
  ContactSet again;
  FUZZ_CHECK(read_contacts(written, again, name).empty());
  FUZZ_CHECK(same(again, contacts));

  const ContactIndex index(contacts);
  const PlainIndex plain(contacts);
  for (const ChainResidueAtomDescriptorsPair& contact : contacts) {
    // The neighbours the plain way, i outer and j inner.
    std::vector<const ChainResidueAtomDescriptorsPair*> expected_neighbours;
    for (std::int32_t i = -kSideSpotReach; i <= kSideSpotReach; ++i) {
      for (std::int32_t j = -kSideSpotReach; j <= kSideSpotReach; ++j) {
        const ChainResidueAtomDescriptorsPair* found = plain.find(contact, i, j);
        if (found != nullptr) expected_neighbours.push_back(found);
      }
    }
    std::vector<const ChainResidueAtomDescriptorsPair*> neighbours;
    bool found_itself = false;
    for_each_neighbour_contact(
        contact, index,
        [&](std::int32_t i, std::int32_t j, const ChainResidueAtomDescriptorsPair& found) {
          FUZZ_CHECK(i >= -kSideSpotReach && i <= kSideSpotReach);
          FUZZ_CHECK(j >= -kSideSpotReach && j <= kSideSpotReach);
          FUZZ_CHECK(!(found.second < found.first));
          FUZZ_CHECK(plain.find(contact, i, j) == &found);
          neighbours.push_back(&found);
          found_itself = found_itself || (i == 0 && j == 0);
        });
    FUZZ_CHECK(neighbours == expected_neighbours);
    // Every contact is among its own neighbours, whatever its residue names.
    FUZZ_CHECK(found_itself);
    FUZZ_CHECK(index.find(contact.first, contact.second) == plain.find(contact, 0, 0));
  }

  // One word made malformed: the same set, or one line naming the word's line.
  if (failure.empty()) {
    const std::vector<contact_file_model::Word> words = contact_file_model::words_of(text);
    for (std::size_t w = 0; w < words.size() && w < 16; ++w) {
      ContactSet changed;
      const std::string changed_failure = read_contacts(
          contact_file_model::with_malformed_word(text, words[w], (size + w) % 2 == 0), changed,
          name);
      if (changed_failure.empty()) {
        FUZZ_CHECK(same(changed, contacts));
      } else {
        FUZZ_CHECK(contact_file_model::names_line(changed_failure, words[w].line));
      }
    }
  }
  return 0;
}
