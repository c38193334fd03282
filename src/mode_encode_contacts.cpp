// mode_encode_contacts.cpp: turns the contacts of a structure into annotated pattern records, one
// per contact, whose code is the contact's 7 x 7 neighbourhood of contacts.
#include <cstdint>
#include <iostream>
#include <set>
#include <string>

#include "auxiliaries/ChainResidueAtomDescriptor.h"
#include "auxiliaries/IOUtilities.h"
#include "auxiliaries/ProgramOptionsHandler.h"
#include "contacts/contact_neighbourhood.h"
#include "io/buffered_writer.h"
#include "modes.h"
#include "patterns/pattern_codes.h"

// The texts in the default column are for the reader: this mode takes both options from the
// command line itself, the file with argument and the switch with contains_option.
const ModeHelp kEncodeContactsHelp = {
    R"(Encodes the contacts of a structure as patterns.

Reads a contact file (lines of two descriptors, such as
c<A>r<12>R<ALA> c<A>r<40>R<LEU>) and prints one line per distinct contact:
its two descriptors and its pattern code, the 7 x 7 grid of the contacts
between residues up to three residue numbers before and after each of its
two sites. The lines are the annotated records that evaluate-data reads.

)",
    {
        {"--input-contacts", "FILE", "text", nullptr, "The contact file."},
        {"--codes-only", "", "switch", "off", "Print only the pattern codes, one per line."},
    },
    R"(  # contacts.txt: a contact file, here the one of the interpret-raw-scores
  # example
  cpann encode-contacts --input-contacts contacts.txt
)"};

void mode_encode_contacts(const auxiliaries::ProgramOptionsHandler& options) {
  const std::string contacts_file = options.argument<std::string>("--input-contacts");
  const bool codes_only = options.contains_option("--codes-only");

  using ContactSet = std::set<auxiliaries::ChainResidueAtomDescriptorsPair>;
  // A set drops repeated lines, so a contact listed twice gives one record, and it fixes the
  // output order: sorted by descriptor pair, not as in the file.
  ContactSet contacts;
  auxiliaries::IOUtilities::read_file_to_container(
      contacts_file, auxiliaries::IOUtilities::read_line_to_set<ContactSet>, contacts);

  // The index is built from the whole set before the loop, because a contact's grid may hold
  // contacts from anywhere in the file.
  const ContactIndex index(contacts);
  BufferedWriter writer(std::cout);
  for (const auto& contact : contacts) {
    // For a contact of residues 12 and 40 the grid covers residues 9 to 15 on one side and 37 to
    // 43 on the other.
    const std::uint64_t code = neighbourhood_code(contact, index);
    if (!codes_only) {
      writer.text(contact.str()).character(' ');
    }
    writer.integer(code).character('\n');
  }
  // Hands on what the writer still buffers once the last record is in.
  writer.flush();
}
