// The interpretation of the scored contacts of one structure: the bad patterns (scored below a
// threshold), the contacts around them with their numbers of hits, each residue's sum of hits and
// the final score, the percentage of patterns that are not bad.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "auxiliaries/ChainResidueAtomDescriptor.h"
#include "contacts/contact_neighbourhood.h"

using ContactSet = std::set<auxiliaries::ChainResidueAtomDescriptorsPair>;
using ContactScoreMap = std::map<auxiliaries::ChainResidueAtomDescriptorsPair, double>;
using ContactCountMap = std::map<auxiliaries::ChainResidueAtomDescriptorsPair, std::int32_t>;
using DescriptorCountMap = std::map<auxiliaries::ChainResidueAtomDescriptor, std::int32_t>;

struct RawScoreInterpretation {
  double sum_of_scores = 0.0;
  // Keys of the score map, in key order.
  std::vector<const auxiliaries::ChainResidueAtomDescriptorsPair*> bad_patterns;
  ContactCountMap side_spots;
  DescriptorCountMap residue_scores;
};

// The interpretation of the scores of the contacts; every scored contact must be one of the
// contacts (the file names name both in the error). The scores must outlive the result.
inline RawScoreInterpretation interpret_raw_scores(const ContactSet& all_contacts,
                                                   const ContactScoreMap& scores, double threshold,
                                                   const std::string& all_contacts_file,
                                                   const std::string& scored_contacts_file) {
  using auxiliaries::ChainResidueAtomDescriptorsPair;
  const ContactIndex index(all_contacts);
  if (scores.empty() && !all_contacts.empty()) {
    throw std::runtime_error("No scored contacts in '" + scored_contacts_file + "'.");
  }
  // Scores of one structure read against the contacts of another would still give a final score.
  for (const auto& entry : scores) {
    const ChainResidueAtomDescriptorsPair& pattern = entry.first;
    if (index.find(pattern.first, pattern.second) == nullptr) {
      throw std::runtime_error("Scored contact '" + pattern.str() + "' of '" +
                               scored_contacts_file + "' is not among the contacts of '" +
                               all_contacts_file + "'.");
    }
  }

  RawScoreInterpretation result;
  for (const auto& [pattern, score] : scores) {
    result.sum_of_scores += score;
    if (score < threshold) result.bad_patterns.push_back(&pattern);
  }

  // Hits are counted by the address of the contact in all_contacts, then gathered in set order.
  std::unordered_map<const ChainResidueAtomDescriptorsPair*, std::int32_t> hits;
  for (const ChainResidueAtomDescriptorsPair* pattern : result.bad_patterns) {
    for_each_neighbour_contact(*pattern, index,
                               [&hits](std::int32_t, std::int32_t,
                                       const ChainResidueAtomDescriptorsPair& contact) {
                                 ++hits[&contact];
                               });
  }
  for (const ChainResidueAtomDescriptorsPair& contact : all_contacts) {
    const auto found = hits.find(&contact);
    if (found != hits.end()) {
      result.side_spots.emplace_hint(result.side_spots.end(), contact, found->second);
    }
  }

  for (const auto& [contact, count] : result.side_spots) {
    result.residue_scores[contact.first] += count;
    result.residue_scores[contact.second] += count;
  }
  return result;
}

// The percentage of patterns that are not bad; patterns_count is not zero.
inline double final_score(std::size_t bad_patterns_count, std::size_t patterns_count) {
  const double bad_share =
      static_cast<double>(bad_patterns_count) / static_cast<double>(patterns_count);
  return 100.0 - bad_share * 100.0;
}
