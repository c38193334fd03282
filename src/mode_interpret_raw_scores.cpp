// mode_interpret_raw_scores.cpp: turns the scored contacts of one structure into bad patterns,
// the contacts around them, per-residue hit counts and a final percentage score.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iostream>
#include <map>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "auxiliaries/ChainResidueAtomDescriptor.h"
#include "auxiliaries/IOUtilities.h"
#include "auxiliaries/ProgramOptionsHandler.h"
#include "contacts/raw_score_interpretation.h"
#include "modes.h"

namespace {

using auxiliaries::ChainResidueAtomDescriptorsPair;
using auxiliaries::IOUtilities;

}  // namespace

// The mode reads the optional settings through declared_argument with this table, so the default
// texts here are part of its behaviour: changing the "0" of --threshold changes which patterns
// count as bad.
const ModeHelp kInterpretRawScoresHelp = {
    R"(Summarizes the scored contacts of one structure.

Reads all contacts of a structure (lines of two descriptors) and the scored
ones (lines of two descriptors and a score, as printed by evaluate-data with
--annotated and --detailed-output). A scored contact below the threshold is
a bad pattern. Prints seven lines: all_contacts, all_patterns,
sum_of_pattern_scores, bad_patterns, bad_patterns_contacts (the contacts
within three residues of a bad pattern on each side), scored_residues and
final_score (the percentage of patterns that are not bad).

)",
    {
        {"--threshold", "T", "number", "0", "A pattern whose score is below T is bad."},
        {"--input-all-contacts", "FILE", "text", nullptr, "All contacts of the structure."},
        {"--input-scored-contacts", "FILE", "text", nullptr, "The scored contacts."},
        {"--output-central-spots", "FILE", "text", "empty",
         "File for the bad patterns; empty: not written."},
        {"--output-side-spots", "FILE", "text", "empty",
         "File for the contacts around bad patterns, each with its number of\nhits; empty: not "
         "written."},
        {"--output-residue-scores", "FILE", "text", "empty",
         "File for each residue's sum of hits; empty: not written."},
    },
    R"(  printf '%s\n' 'c<A>r<1>R<GLY> c<A>r<4>R<LEU>' \
    'c<A>r<2>R<SER> c<A>r<5>R<ALA>' \
    'c<A>r<2>R<SER> c<A>r<4>R<LEU>' > contacts.txt
  printf '%s\n' 'c<A>r<1>R<GLY> c<A>r<4>R<LEU> -0.4' \
    'c<A>r<2>R<SER> c<A>r<5>R<ALA> 0.7' > scores.txt
  cpann interpret-raw-scores --input-all-contacts contacts.txt \
    --input-scored-contacts scores.txt --output-residue-scores residues.txt
)"};

// Reads both contact files, leaves the counting to interpret_raw_scores, writes the three spot
// files and then prints the summary. Nothing is printed until the files are written, so a failure
// in reading or writing leaves standard output empty.
void mode_interpret_raw_scores(const auxiliaries::ProgramOptionsHandler& options) {
  const double threshold =
      declared_argument<double>(options, kInterpretRawScoresHelp, "--threshold");
  const std::string all_contacts_file = options.argument<std::string>("--input-all-contacts");
  const std::string scored_contacts_file = options.argument<std::string>("--input-scored-contacts");
  const std::string central_spots_file =
      declared_argument<std::string>(options, kInterpretRawScoresHelp, "--output-central-spots");
  const std::string side_spots_file =
      declared_argument<std::string>(options, kInterpretRawScoresHelp, "--output-side-spots");
  const std::string residue_scores_file =
      declared_argument<std::string>(options, kInterpretRawScoresHelp, "--output-residue-scores");

  // The contacts are held as a set, so all_contacts below counts distinct contacts, not lines.
  ContactSet all_contacts;
  IOUtilities::read_file_to_container(all_contacts_file, IOUtilities::read_line_to_set<ContactSet>,
                                      all_contacts);
  ContactScoreMap scores;
  IOUtilities::read_file_to_container(scored_contacts_file,
                                      IOUtilities::read_line_to_map<ContactScoreMap>,
                                      scores);

  // The two file names are passed beside their contents, although the containers are already
  // filled.
  const RawScoreInterpretation interpretation = interpret_raw_scores(
      all_contacts, scores, threshold, all_contacts_file, scored_contacts_file);
  const auto& bad_patterns = interpretation.bad_patterns;
  const ContactCountMap& side_spots = interpretation.side_spots;
  const DescriptorCountMap& residue_scores = interpretation.residue_scores;

  // The bad patterns come as pointers to descriptor pairs, so they need a writer of their own that
  // follows the pointer. What they point to has to live until this call is over. With no file
  // named, the path is the empty default, which the help describes as not written.
  IOUtilities::write_container_to_file(
      bad_patterns,
      [](std::ostream& output, const ChainResidueAtomDescriptorsPair* pair) {
        output << pair->str();
      },
      central_spots_file);
  // These two are maps from a contact or a residue to its number of hits, so the shared element
  // writer for maps serves both.
  IOUtilities::write_container_to_file(side_spots, IOUtilities::write_map_element<ContactCountMap>,
                                       side_spots_file);
  IOUtilities::write_container_to_file(
      residue_scores, IOUtilities::write_map_element<DescriptorCountMap>, residue_scores_file);

  // The labels and their order are the output format the help describes. For the help's example,
  // with the scores -0.4 and 0.7 and threshold 0, all_patterns is 2, the sum 0.3 and bad_patterns
  // 1.
  std::cout << "all_contacts " << all_contacts.size() << "\n";
  std::cout << "all_patterns " << scores.size() << "\n";
  std::cout << "sum_of_pattern_scores " << interpretation.sum_of_scores << "\n";
  std::cout << "bad_patterns " << bad_patterns.size() << "\n";
  std::cout << "bad_patterns_contacts " << side_spots.size() << "\n";
  std::cout << "scored_residues " << residue_scores.size() << "\n";
  // With no scored contact the percentage would be a division by 0. The six lines before it are
  // still valid, so they stay printed and the error replaces only the last one.
  if (scores.empty()) {
    // Pushes out the six lines before the exception leaves the mode, so they come ahead of
    // whatever is reported about it.
    std::cout.flush();
    throw std::runtime_error("No contacts in '" + all_contacts_file +
                             "' and no scored contacts in '" + scored_contacts_file +
                             "': the final score is undefined.");
  }
  // The share that is not bad: 1 bad pattern of 2 gives 50 %.
  std::cout << "final_score " << final_score(bad_patterns.size(), scores.size()) << " %\n";
}
