// The copy of a structure whose B-factor column holds each residue's score, written in PDB or
// mmCIF by the structure library's writers, so that a molecular viewer can colour it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gemmi/to_cif.hpp>
#include <gemmi/to_mmcif.hpp>
#include <gemmi/to_pdb.hpp>

#include "io/json_text.h"
#include "io/output_file.h"
#include "structure/structure_contacts.h"
#include "structure/structure_reader.h"

namespace structure {

// Largest value that the six-character B-factor column of a PDB file holds.
constexpr double kPdbLargestBFactor = 999.99;

// A residue's place: chain name (split copies named apart), number, insertion code and name.
using ResidueKey = std::tuple<std::string, std::int64_t, std::string, std::string>;

// Writes the structure (every model, or model_index alone) with every atom's B-factor set to its
// residue's score and to 0 for residues without one (ligands and waters included), in PDB or else
// in mmCIF; path names the structure file in messages and scores_file the scores. With every
// model, the structure read is changed and written itself.
inline void write_scored_structure(std::ostream& output, ReadStructure& read,
                                   std::optional<std::size_t> model_index,
                                   const std::map<ResidueKey, double>& scores, bool pdb,
                                   const std::string& path, const std::string& scores_file) {
  gemmi::Structure one_model;
  if (model_index) {
    one_model = read.structure.empty_copy();
    one_model.models.push_back(read.structure.models.at(*model_index));
  }
  gemmi::Structure& copy = model_index ? one_model : read.structure;
  std::map<ResidueKey, double> unmatched = scores;
  for (gemmi::Model& model : copy.models) {
    for (gemmi::Chain& chain : model.chains) {
      for (gemmi::Residue& residue : chain.residues) {
        const ResidueKey key(chain.name, residue.seqid.num.value,
                             std::string(strip(reader_detail::insertion_code_text(residue.seqid.icode))),
                             residue.name);
        const auto found = scores.find(key);
        const double score = found == scores.end() ? 0.0 : found->second;
        unmatched.erase(key);
        for (gemmi::Atom& atom : residue.atoms) atom.b_iso = static_cast<float>(score);
      }
    }
  }
  if (!unmatched.empty()) {
    const auto& [chain, number, code, name] = unmatched.begin()->first;
    throw std::runtime_error("residue '" + author_descriptor(chain, number, code, name) +
                             "' of residue-score file '" + scores_file +
                             "' is not in structure file '" + path + "'");
  }
  double largest = 0.0;
  for (const auto& entry : scores) largest = std::max(largest, entry.second);
  if (pdb && largest > kPdbLargestBFactor) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", largest);
    throw std::runtime_error(std::string("the score ") + text +
                             " does not fit the B-factor column of a PDB file; write mmCIF (.cif) "
                             "instead");
  }
  // Copies of a chain that were named apart get their chain id back.
  for (gemmi::Model& model : copy.models) {
    for (gemmi::Chain& chain : model.chains) {
      const auto found = read.split.find(chain.name);
      if (found != read.split.end()) chain.name = found->second;
    }
  }
  if (pdb) {
    gemmi::write_pdb(copy, output);
  } else {
    gemmi::cif::write_cif_to_stream(output, gemmi::make_mmcif_document(copy),
                                    gemmi::cif::Style::Simple);
  }
}

}  // namespace structure
