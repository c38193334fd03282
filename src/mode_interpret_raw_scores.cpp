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
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "auxiliaries/ChainResidueAtomDescriptor.h"
#include "auxiliaries/IOUtilities.h"
#include "auxiliaries/ProgramOptionsHandler.h"
#include "modes.h"

namespace {

using auxiliaries::ChainResidueAtomDescriptor;
using auxiliaries::ChainResidueAtomDescriptorsPair;
using auxiliaries::IOUtilities;

using ContactSet = std::set<ChainResidueAtomDescriptorsPair>;
using ScoreMap = std::map<ChainResidueAtomDescriptorsPair, double>;
using ContactCountMap = std::map<ChainResidueAtomDescriptorsPair, std::int32_t>;
using DescriptorCountMap = std::map<ChainResidueAtomDescriptor, std::int32_t>;

// Residues up to this many numbers away on either side of a bad pattern count as its surroundings.
constexpr std::int32_t kSideSpotReach = 3;

// The descriptor with its residue number moved by offset, wrapping around the 32-bit range, and
// its residue name erased.
ChainResidueAtomDescriptor shifted_without_name(const ChainResidueAtomDescriptor& descriptor,
                                                std::int32_t offset) {
  ChainResidueAtomDescriptor result = descriptor;
  result.residue_number = static_cast<std::int32_t>(
      static_cast<std::uint32_t>(descriptor.residue_number) + static_cast<std::uint32_t>(offset));
  result.residue_name.clear();
  return result;
}

// Hashes every field; the contact index is only looked up, never walked, so its order is moot.
struct DescriptorsPairHash {
  std::size_t operator()(const ChainResidueAtomDescriptorsPair& pair) const {
    std::size_t h = 0;
    const auto mix = [&h](std::size_t value) {
      h ^= value + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    };
    for (const ChainResidueAtomDescriptor* d : {&pair.first, &pair.second}) {
      mix(std::hash<std::string>()(d->chain_name));
      mix(static_cast<std::uint32_t>(d->residue_number));
      mix(std::hash<std::string>()(d->insertion_code));
      mix(static_cast<std::uint32_t>(d->atom_number));
      mix(std::hash<std::string>()(d->alternate_location));
      mix(std::hash<std::string>()(d->residue_name));
      mix(std::hash<std::string>()(d->atom_name));
    }
    return h;
  }
};

struct DescriptorsPairEqual {
  bool operator()(const ChainResidueAtomDescriptorsPair& a,
                  const ChainResidueAtomDescriptorsPair& b) const {
    return a.first == b.first && a.second == b.second;
  }
};

}  // namespace

void mode_interpret_raw_scores(const auxiliaries::ProgramOptionsHandler& options) {
  const double threshold =
      options.contains_option("--threshold") ? options.argument<double>("--threshold") : 0.0;
  const std::string all_contacts_file = options.argument<std::string>("--input-all-contacts");
  const std::string scored_contacts_file = options.argument<std::string>("--input-scored-contacts");
  const std::string central_spots_file =
      options.contains_option("--output-central-spots")
          ? options.argument<std::string>("--output-central-spots")
          : std::string();
  const std::string side_spots_file = options.contains_option("--output-side-spots")
                                          ? options.argument<std::string>("--output-side-spots")
                                          : std::string();
  const std::string residue_scores_file =
      options.contains_option("--output-residue-scores")
          ? options.argument<std::string>("--output-residue-scores")
          : std::string();

  const IOUtilities io(true, '\n', ' ');
  ContactSet all_contacts;
  io.read_file_to_container(all_contacts_file, IOUtilities::read_line_to_set<ContactSet>,
                            all_contacts);
  ScoreMap scores;
  io.read_file_to_container(scored_contacts_file, IOUtilities::read_line_to_map<ScoreMap>, scores);

  double sum_of_scores = 0.0;
  std::vector<const ChainResidueAtomDescriptorsPair*> bad_patterns;  // in key order
  for (const auto& [pattern, score] : scores) {
    sum_of_scores += score;
    if (score < threshold) bad_patterns.push_back(&pattern);
  }

  // Keys keep the two descriptors in their places, unsorted; of contacts that share a key, the
  // last one in set order stays.
  std::unordered_map<ChainResidueAtomDescriptorsPair, const ChainResidueAtomDescriptorsPair*,
                     DescriptorsPairHash, DescriptorsPairEqual>
      index(all_contacts.size());
  for (const ChainResidueAtomDescriptorsPair& contact : all_contacts) {
    ChainResidueAtomDescriptorsPair key = contact;
    key.first.residue_name.clear();
    key.second.residue_name.clear();
    index[std::move(key)] = &contact;
  }

  // Hits are counted by the address of the contact in all_contacts, then gathered in set order.
  std::unordered_map<const ChainResidueAtomDescriptorsPair*, std::int32_t> hits;
  std::vector<ChainResidueAtomDescriptor> firsts;
  std::vector<ChainResidueAtomDescriptor> seconds;
  for (const ChainResidueAtomDescriptorsPair* pattern : bad_patterns) {
    firsts.clear();
    seconds.clear();
    for (std::int32_t offset = -kSideSpotReach; offset <= kSideSpotReach; ++offset) {
      firsts.push_back(shifted_without_name(pattern->first, offset));
      seconds.push_back(shifted_without_name(pattern->second, offset));
    }
    for (const ChainResidueAtomDescriptor& first : firsts) {
      for (const ChainResidueAtomDescriptor& second : seconds) {
        const auto found = index.find(ChainResidueAtomDescriptorsPair(first, second));
        if (found != index.end()) ++hits[found->second];
      }
    }
  }
  ContactCountMap side_spots;
  for (const ChainResidueAtomDescriptorsPair& contact : all_contacts) {
    const auto found = hits.find(&contact);
    if (found != hits.end()) side_spots.emplace_hint(side_spots.end(), contact, found->second);
  }

  DescriptorCountMap residue_scores;
  for (const auto& [contact, count] : side_spots) {
    residue_scores[contact.first] += count;
    residue_scores[contact.second] += count;
  }

  io.write_container_to_file(
      bad_patterns,
      [](std::ostream& output, const ChainResidueAtomDescriptorsPair* pair) {
        output << pair->str();
      },
      central_spots_file);
  io.write_container_to_file(side_spots, IOUtilities::write_map_element<ContactCountMap>(' '),
                             side_spots_file);
  io.write_container_to_file(
      residue_scores, IOUtilities::write_map_element<DescriptorCountMap>(' '), residue_scores_file);

  const double bad_share =
      static_cast<double>(bad_patterns.size()) / static_cast<double>(scores.size());
  std::cout << "all_contacts " << all_contacts.size() << "\n";
  std::cout << "all_patterns " << scores.size() << "\n";
  std::cout << "sum_of_pattern_scores " << sum_of_scores << "\n";
  std::cout << "bad_patterns " << bad_patterns.size() << "\n";
  std::cout << "bad_patterns_contacts " << side_spots.size() << "\n";
  std::cout << "scored_residues " << residue_scores.size() << "\n";
  std::cout << "final_score " << 100.0 - bad_share * 100.0 << " %\n";
}
