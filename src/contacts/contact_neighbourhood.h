// The 7 x 7 neighbourhood of a contact: the contacts between residues up to three numbers away
// from each of its two sites, matched without regard to residue names. interpret-raw-scores
// counts the contacts around bad patterns with it, and encode-contacts turns it into a pattern code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

#include "auxiliaries/ChainResidueAtomDescriptor.h"

// Residues up to this many numbers away on either side of a contact count as its surroundings.
constexpr std::int32_t kSideSpotReach = 3;

// The descriptor with its residue number moved by offset, wrapping around the 32-bit range, and
// its residue name erased.
inline auxiliaries::ChainResidueAtomDescriptor shifted_without_name(
    const auxiliaries::ChainResidueAtomDescriptor& descriptor, std::int32_t offset) {
  auxiliaries::ChainResidueAtomDescriptor result = descriptor;
  result.residue_number = static_cast<std::int32_t>(
      static_cast<std::uint32_t>(descriptor.residue_number) + static_cast<std::uint32_t>(offset));
  result.residue_name.clear();
  return result;
}

// Every contact of a set, found by its two descriptors with residue names erased. A key is the
// pair of the two erased descriptors in sorted order, as a look-up builds it: erasing a name can
// change which of the two sorts first. Of contacts that share a key, the last one in set order
// stays. The index points into the set, which must outlive it.
class ContactIndex {
 public:
  using Pair = auxiliaries::ChainResidueAtomDescriptorsPair;

  explicit ContactIndex(const std::set<Pair>& contacts) : index_(contacts.size()) {
    for (const Pair& contact : contacts) {
      auxiliaries::ChainResidueAtomDescriptor first = contact.first;
      auxiliaries::ChainResidueAtomDescriptor second = contact.second;
      first.residue_name.clear();
      second.residue_name.clear();
      index_[Pair(std::move(first), std::move(second))] = &contact;
    }
  }

  // The contact between the two sites (in either order, names already erased), or nullptr.
  const Pair* find(const auxiliaries::ChainResidueAtomDescriptor& a,
                   const auxiliaries::ChainResidueAtomDescriptor& b) const {
    const auto found = index_.find(Pair(a, b));
    return found == index_.end() ? nullptr : found->second;
  }

 private:
  // Hashes every field; the index is only looked up, never walked, so its order is moot.
  struct Hash {
    std::size_t operator()(const Pair& pair) const {
      std::size_t h = 0;
      const auto mix = [&h](std::size_t value) {
        h ^= value + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
      };
      for (const auxiliaries::ChainResidueAtomDescriptor* d : {&pair.first, &pair.second}) {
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

  struct Equal {
    bool operator()(const Pair& a, const Pair& b) const {
      return a.first == b.first && a.second == b.second;
    }
  };

  std::unordered_map<Pair, const Pair*, Hash, Equal> index_;
};

// Calls f(i, j, contact) for every contact of the index between the first site of the pair moved
// by i and its second site moved by j, for i and j from -3 to 3 (i outer, j inner).
template <typename F>
void for_each_neighbour_contact(const auxiliaries::ChainResidueAtomDescriptorsPair& pair,
                                const ContactIndex& index, F f) {
  auxiliaries::ChainResidueAtomDescriptor firsts[2 * kSideSpotReach + 1];
  auxiliaries::ChainResidueAtomDescriptor seconds[2 * kSideSpotReach + 1];
  for (std::int32_t offset = -kSideSpotReach; offset <= kSideSpotReach; ++offset) {
    firsts[offset + kSideSpotReach] = shifted_without_name(pair.first, offset);
    seconds[offset + kSideSpotReach] = shifted_without_name(pair.second, offset);
  }
  for (std::int32_t i = -kSideSpotReach; i <= kSideSpotReach; ++i) {
    for (std::int32_t j = -kSideSpotReach; j <= kSideSpotReach; ++j) {
      const auto* contact = index.find(firsts[i + kSideSpotReach], seconds[j + kSideSpotReach]);
      if (contact != nullptr) f(i, j, *contact);
    }
  }
}
