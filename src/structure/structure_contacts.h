// The residue-residue contacts of a model and the names of its residues in cpann's files.
//
// Each residue is named c<chain>r<position>R<name>, where the position is its place in the
// chain's sequence, so that sequence neighbours differ by one whatever their author numbers and
// insertion codes; the author's name, c<chain>r<number>i<insertion code>R<name>, is paired with it
// in the residue-name lines.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "structure/coordinate_noise.h"
#include "structure/structure_reader.h"

namespace structure {

// Whether a value (UTF-8) can stand in a descriptor: not empty, no whitespace, "<" or ">".
inline bool is_descriptor_value(const std::string& value) {
  if (value.empty()) return false;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const unsigned char u = static_cast<unsigned char>(value[i]);
    if (u == '<' || u == '>' || (u < 0x80 && is_text_space(value[i]))) return false;
    // NEL and NBSP, written as two bytes.
    if (u == 0xc2 && i + 1 < value.size()) {
      const unsigned char next = static_cast<unsigned char>(value[i + 1]);
      if (next == 0x85 || next == 0xa0) return false;
    }
  }
  return true;
}

inline const std::string& descriptor_value(const std::string& value) {
  if (!is_descriptor_value(value)) {
    throw std::runtime_error("the name '" + value +
                             "' holds a character that a descriptor cannot carry");
  }
  return value;
}

// c<chain>r<number>i<insertion code>R<name>, leaving out an empty chain or insertion code.
inline std::string author_descriptor(const std::string& chain, std::int64_t number,
                                     const std::string& insertion_code, const std::string& name) {
  std::string text;
  if (!chain.empty()) text += "c<" + descriptor_value(chain) + ">";
  text += "r<" + std::to_string(number) + ">";
  if (!insertion_code.empty()) text += "i<" + descriptor_value(insertion_code) + ">";
  text += "R<" + descriptor_value(name) + ">";
  return text;
}

// The residue's name in a contact file: its place in the sequence stands for its number.
inline std::string position_descriptor(const ModelResidue& residue) {
  return author_descriptor(residue.chain, residue.position, "", residue.name);
}

inline std::string author_descriptor(const ModelResidue& residue) {
  return author_descriptor(residue.chain, residue.number, residue.insertion_code, residue.name);
}

// Adds Gaussian noise of standard deviation sigma to every coordinate of the model's residues,
// residue by residue, atom by atom, x, y then z, from a generator seeded with the seed.
inline void add_noise(Model& model, double sigma, std::int64_t seed) {
  GaussianNoise noise(seed);
  for (ModelResidue& r : model.residues) {
    // The residues point into the model's own structure, which is not const.
    for (gemmi::Atom& atom : const_cast<gemmi::Residue*>(r.residue)->atoms) {
      const double x = atom.pos.x + noise.gauss(0.0, sigma);
      const double y = atom.pos.y + noise.gauss(0.0, sigma);
      const double z = atom.pos.z + noise.gauss(0.0, sigma);
      atom.pos = gemmi::Position(x, y, z);
    }
  }
}

// The most residues that one residue touches within a cutoff of 4 angstroms (real structures stay
// far below it: a few tens at most); larger cutoffs allow more, by the cube of the cutoff.
constexpr double kMostContactsPerResidue = 100.0;
constexpr double kMostContactsCutoff = 4.0;

// Pairs of residue indices whose atoms come within the cutoff (angstroms), each pair once, the
// smaller index first, in ascending order. Fails when a residue touches more residues than
// kMostContactsPerResidue allows at the cutoff (atoms that overlap, such as atoms at one point),
// before the pairs take more memory than that many per residue.
inline std::vector<std::pair<std::uint32_t, std::uint32_t>> residue_contacts(
    const std::vector<ModelResidue>& residues, double cutoff) {
  struct AtomPlace {
    std::uint32_t residue;
    double x, y, z;
  };
  std::vector<AtomPlace> atoms;
  std::vector<std::size_t> first_atom(residues.size() + 1, 0);  // of each residue in atoms
  for (std::size_t r = 0; r < residues.size(); ++r) {
    first_atom[r] = atoms.size();
    for (const gemmi::Atom& atom : residues[r].residue->atoms) {
      for (const double c : {atom.pos.x, atom.pos.y, atom.pos.z}) {
        if (std::isnan(c)) throw std::runtime_error("cannot convert float NaN to integer");
        if (std::isinf(c)) throw std::runtime_error("cannot convert float infinity to integer");
      }
      atoms.push_back({static_cast<std::uint32_t>(r), atom.pos.x, atom.pos.y, atom.pos.z});
    }
  }
  first_atom[residues.size()] = atoms.size();
  const double scale = std::max(1.0, cutoff / kMostContactsCutoff);
  const std::size_t most = static_cast<std::size_t>(kMostContactsPerResidue * scale * scale * scale);
  // Atoms are binned into cubes as wide as the cutoff, so that every atom within the cutoff of
  // another lies in one of the 27 cubes around it.
  struct CubeHash {
    std::size_t operator()(const std::array<std::int64_t, 3>& k) const {
      std::uint64_t h = static_cast<std::uint64_t>(k[0]) * 0x9e3779b97f4a7c15ULL;
      h ^= static_cast<std::uint64_t>(k[1]) + 0x7f4a7c159e3779b9ULL + (h << 6) + (h >> 2);
      h ^= static_cast<std::uint64_t>(k[2]) + 0x94d049bb133111ebULL + (h << 6) + (h >> 2);
      return static_cast<std::size_t>(h);
    }
  };
  const auto cube_of = [cutoff](const AtomPlace& a) {
    return std::array<std::int64_t, 3>{static_cast<std::int64_t>(std::floor(a.x / cutoff)),
                                       static_cast<std::int64_t>(std::floor(a.y / cutoff)),
                                       static_cast<std::int64_t>(std::floor(a.z / cutoff))};
  };
  std::unordered_map<std::array<std::int64_t, 3>, std::uint32_t, CubeHash> cube_index;
  std::vector<std::array<std::int64_t, 3>> cubes;
  std::vector<std::vector<std::uint32_t>> members;  // atoms by cube
  std::vector<std::uint32_t> cube_of_atom(atoms.size());
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    const std::array<std::int64_t, 3> cube = cube_of(atoms[i]);
    const auto [place, added] = cube_index.emplace(cube, static_cast<std::uint32_t>(cubes.size()));
    if (added) {
      cubes.push_back(cube);
      members.emplace_back();
    }
    members[place->second].push_back(static_cast<std::uint32_t>(i));
    cube_of_atom[i] = place->second;
  }
  // The cubes around each cube that hold atoms, itself included.
  std::vector<std::vector<std::uint32_t>> around(cubes.size());
  for (std::size_t c = 0; c < cubes.size(); ++c) {
    for (std::int64_t dx = -1; dx <= 1; ++dx) {
      for (std::int64_t dy = -1; dy <= 1; ++dy) {
        for (std::int64_t dz = -1; dz <= 1; ++dz) {
          const auto found = cube_index.find({cubes[c][0] + dx, cubes[c][1] + dy, cubes[c][2] + dz});
          if (found != cube_index.end()) around[c].push_back(found->second);
        }
      }
    }
  }
  const auto too_many = [&](std::size_t r) {
    return std::runtime_error("residue '" + author_descriptor(residues[r]) +
                              "' is in contact with more than " + std::to_string(most) +
                              " other residues, which no structure allows: its atoms overlap "
                              "those of other residues");
  };
  const double limit = cutoff * cutoff;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
  std::vector<std::size_t> counted(residues.size(), 0);  // contacts with residues before
  std::vector<std::uint32_t> seen_by(residues.size(), 0);  // last residue (plus 1) to meet it
  std::vector<std::uint32_t> later;  // residues after r that r touches
  for (std::size_t r = 0; r < residues.size(); ++r) {
    later.clear();
    for (std::size_t i = first_atom[r]; i < first_atom[r + 1]; ++i) {
      const AtomPlace& a = atoms[i];
      for (const std::uint32_t cube : around[cube_of_atom[i]]) {
        for (const std::uint32_t j : members[cube]) {
          const AtomPlace& b = atoms[j];
          if (b.residue <= r || seen_by[b.residue] == r + 1) continue;
          const double ex = a.x - b.x;
          const double ey = a.y - b.y;
          const double ez = a.z - b.z;
          if (ex * ex + ey * ey + ez * ez <= limit) {
            seen_by[b.residue] = static_cast<std::uint32_t>(r + 1);
            later.push_back(b.residue);
            if (counted[r] + later.size() > most) throw too_many(r);
            if (++counted[b.residue] > most) throw too_many(b.residue);
          }
        }
      }
    }
    std::sort(later.begin(), later.end());
    for (const std::uint32_t other : later) pairs.emplace_back(static_cast<std::uint32_t>(r), other);
  }
  return pairs;
}

// The text of a contact file: one line per contact, the two residues' position descriptors.
inline std::string contact_file_text(const std::vector<std::string>& names,
                                     const std::vector<std::pair<std::uint32_t, std::uint32_t>>& contacts) {
  std::string text;
  for (const auto& [i, j] : contacts) {
    text += names[i];
    text += ' ';
    text += names[j];
    text += '\n';
  }
  return text;
}

// The text of a residue-name file: per residue its position descriptor and its author name.
inline std::string residue_name_file_text(const std::vector<ModelResidue>& residues,
                                          const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < residues.size(); ++i) {
    text += names[i];
    text += ' ';
    text += author_descriptor(residues[i]);
    text += '\n';
  }
  return text;
}

}  // namespace structure
