// Fuzz target: the contact-file reader. It must read what the model of the strict rules reads, or
// fail with the model's message; whatever it reads must be written back and read again to the
// same set, and the contact neighbourhood of every contact must be found in it. A word made
// malformed must leave the set as it was or fail with one line naming the word's line.
#include <algorithm>
#include <cstddef>
#include <cstdint>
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
  for (const ChainResidueAtomDescriptorsPair& contact : contacts) {
    bool found_itself = false;
    for_each_neighbour_contact(
        contact, index,
        [&](std::int32_t i, std::int32_t j, const ChainResidueAtomDescriptorsPair& found) {
          FUZZ_CHECK(i >= -kSideSpotReach && i <= kSideSpotReach);
          FUZZ_CHECK(j >= -kSideSpotReach && j <= kSideSpotReach);
          FUZZ_CHECK(!(found.second < found.first));
          found_itself = found_itself || (i == 0 && j == 0);
        });
    // Every contact is among its own neighbours, whatever its residue names.
    FUZZ_CHECK(found_itself);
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
