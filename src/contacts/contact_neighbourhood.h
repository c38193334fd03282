// The 7 x 7 neighbourhood of a contact: the contacts between residues up to three numbers away
// from each of its two sites, matched without regard to residue names. interpret-raw-scores
// counts the contacts around bad patterns with it, and encode-contacts and score-structures turn
// it into a pattern code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "auxiliaries/ChainResidueAtomDescriptor.h"
#include "patterns/pattern_codes.h"

// Residues up to this many numbers away on either side of a contact count as its surroundings.
constexpr std::int32_t kSideSpotReach = 3;

// Every contact of a set, found by its two descriptors with residue names erased: two contacts
// are the same when their two sites are, in either order. Of contacts that share their sites, the
// last one in set order stays. The index points into the set, which must outlive it.
//
// A site is numbered by what its descriptor holds besides the residue number and name (chain,
// insertion code, atom number, alternate location, atom name: its "line") and by its residue
// number, so that a look-up of a site moved along its line hashes integers only.
class ContactIndex {
 public:
  using Pair = auxiliaries::ChainResidueAtomDescriptorsPair;
  using Descriptor = auxiliaries::ChainResidueAtomDescriptor;

  // No site: a look-up of it finds nothing.
  static constexpr std::uint32_t kNoSite = 0xFFFFFFFFu;

  explicit ContactIndex(const std::set<Pair>& contacts) {
    lines_.reserve(contacts.size() / 4 + 1);
    sites_.reserve(contacts.size() + 1);
    contacts_.reserve(contacts.size());
    for (const Pair& contact : contacts) {
      const std::uint32_t first = add_site(contact.first);
      const std::uint32_t second = add_site(contact.second);
      contacts_[pair_key(first, second)] = &contact;
    }
  }

  // The line of a descriptor, or kNoSite when no site of the index lies on it.
  std::uint32_t line_of(const Descriptor& descriptor) const {
    const auto found = lines_.find(LineKey::of(descriptor));
    return found == lines_.end() ? kNoSite : found->second;
  }

  // The site of a line and residue number, or kNoSite.
  std::uint32_t site(std::uint32_t line, std::int32_t number) const {
    if (line == kNoSite) return kNoSite;
    const auto found = sites_.find(site_key(line, number));
    return found == sites_.end() ? kNoSite : found->second;
  }

  // The contact between two sites (in either order), or nullptr.
  const Pair* find(std::uint32_t a, std::uint32_t b) const {
    if (a == kNoSite || b == kNoSite) return nullptr;
    const auto found = contacts_.find(pair_key(a, b));
    return found == contacts_.end() ? nullptr : found->second;
  }

  // The contact between the two sites (in either order, residue names disregarded), or nullptr.
  const Pair* find(const Descriptor& a, const Descriptor& b) const {
    return find(site(line_of(a), a.residue_number), site(line_of(b), b.residue_number));
  }

 private:
  // The fields of a descriptor other than the residue number and name.
  struct LineKey {
    const std::string* chain;
    const std::string* insertion_code;
    std::int32_t atom_number;
    const std::string* alternate_location;
    const std::string* atom_name;

    static LineKey of(const Descriptor& d) {
      return {&d.chain_name, &d.insertion_code, d.atom_number, &d.alternate_location,
              &d.atom_name};
    }

    bool operator==(const LineKey& other) const {
      return *chain == *other.chain && *insertion_code == *other.insertion_code &&
             atom_number == other.atom_number &&
             *alternate_location == *other.alternate_location && *atom_name == *other.atom_name;
    }
  };

  struct LineHash {
    std::size_t operator()(const LineKey& key) const {
      std::size_t h = 0;
      const auto mix = [&h](std::size_t value) {
        h ^= value + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
      };
      mix(std::hash<std::string>()(*key.chain));
      mix(std::hash<std::string>()(*key.insertion_code));
      mix(static_cast<std::uint32_t>(key.atom_number));
      mix(std::hash<std::string>()(*key.alternate_location));
      mix(std::hash<std::string>()(*key.atom_name));
      return h;
    }
  };

  // Spreads the bits of an integer key over the hash (the keys of neighbours differ by little).
  struct IntegerHash {
    std::size_t operator()(std::uint64_t key) const {
      key ^= key >> 33;
      key *= 0xff51afd7ed558ccdULL;
      key ^= key >> 33;
      return static_cast<std::size_t>(key);
    }
  };

  static std::uint64_t site_key(std::uint32_t line, std::int32_t number) {
    return (std::uint64_t{line} << 32) | static_cast<std::uint32_t>(number);
  }

  static std::uint64_t pair_key(std::uint32_t a, std::uint32_t b) {
    return a < b ? (std::uint64_t{a} << 32) | b : (std::uint64_t{b} << 32) | a;
  }

  // The site of a descriptor of the set, numbered on first sight. The line's key points into
  // the set's descriptors.
  std::uint32_t add_site(const Descriptor& descriptor) {
    const auto line = lines_.emplace(LineKey::of(descriptor),
                                     static_cast<std::uint32_t>(lines_.size())).first->second;
    return sites_.emplace(site_key(line, descriptor.residue_number),
                          static_cast<std::uint32_t>(sites_.size())).first->second;
  }

  std::unordered_map<LineKey, std::uint32_t, LineHash> lines_;
  std::unordered_map<std::uint64_t, std::uint32_t, IntegerHash> sites_;
  std::unordered_map<std::uint64_t, const Pair*, IntegerHash> contacts_;
};

// Calls f(i, j, contact) for every contact of the index between the first site of the pair moved
// by i and its second site moved by j, for i and j from -3 to 3 (i outer, j inner).
template <typename F>
void for_each_neighbour_contact(const auxiliaries::ChainResidueAtomDescriptorsPair& pair,
                                const ContactIndex& index, F f) {
  const std::uint32_t first_line = index.line_of(pair.first);
  const std::uint32_t second_line = index.line_of(pair.second);
  if (first_line == ContactIndex::kNoSite || second_line == ContactIndex::kNoSite) return;
  std::uint32_t firsts[2 * kSideSpotReach + 1];
  std::uint32_t seconds[2 * kSideSpotReach + 1];
  for (std::int32_t offset = -kSideSpotReach; offset <= kSideSpotReach; ++offset) {
    // Residue numbers wrap around the 32-bit range.
    const auto moved = [offset](std::int32_t number) {
      return static_cast<std::int32_t>(static_cast<std::uint32_t>(number) +
                                       static_cast<std::uint32_t>(offset));
    };
    firsts[offset + kSideSpotReach] = index.site(first_line, moved(pair.first.residue_number));
    seconds[offset + kSideSpotReach] = index.site(second_line, moved(pair.second.residue_number));
  }
  for (std::int32_t i = -kSideSpotReach; i <= kSideSpotReach; ++i) {
    if (firsts[i + kSideSpotReach] == ContactIndex::kNoSite) continue;
    for (std::int32_t j = -kSideSpotReach; j <= kSideSpotReach; ++j) {
      const auto* contact = index.find(firsts[i + kSideSpotReach], seconds[j + kSideSpotReach]);
      if (contact != nullptr) f(i, j, *contact);
    }
  }
}

// The pattern code of a contact: the centre cell, and for every contact of the index between its
// first site moved by i and its second site moved by j, the cell of row i + 3, column j + 3.
inline std::uint64_t neighbourhood_code(const auxiliaries::ChainResidueAtomDescriptorsPair& pair,
                                        const ContactIndex& index) {
  std::uint64_t code = kCentreCell;
  for_each_neighbour_contact(pair, index, [&code](std::int32_t i, std::int32_t j, const auto&) {
    code |= std::uint64_t{1} << (7 * (i + kSideSpotReach) + (j + kSideSpotReach));
  });
  return code;
}
