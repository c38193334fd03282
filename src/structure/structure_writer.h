// The copy of a structure whose B-factor column holds each residue's score, written in PDB or
// mmCIF by the structure library's writers, so that a molecular viewer can colour it. An mmCIF
// copy also carries the scores as the model's quality metrics (the _ma_qa_metric categories of
// models of computed structures), where viewers and archives of such models read them.
#pragma once

#include <algorithm>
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

// The scores of the whole model, as the table of scores gives them.
struct ModelScores {
  double final_score = 0.0;
  std::optional<double> z_score;  // none when the residue terms give none
};

namespace writer_detail {

// A quality metric of the copy as _ma_qa_metric gives it; type is one of the dictionary's
// enumeration.
struct QualityMetric {
  const char* id;
  const char* name;
  const char* type;
  const char* mode;                // "local" (per residue) or "global" (per model)
  const char* type_other_details;  // what an "other" type is; "" for the others
  const char* description;
};

// The residue score and the final score are percentages, which no type of the enumeration is
// ("normalized score" runs from 0 to 1).
constexpr QualityMetric kResidueScoreMetric = {
    "1",
    "residue_score",
    "other",
    "local",
    "percentage from 0 to 100, higher is better",
    "How native-like the residue's surroundings are by the residue terms (statistical potentials "
    "of beta-carbon pairs, burial and backbone orientation learned from native chains), averaged "
    "along the chain and in space: 100 times the square root of the share of native residues "
    "that score worse"};
constexpr QualityMetric kFinalScoreMetric = {
    "2",
    "final_score",
    "other",
    "global",
    "percentage from 0 to 100, higher is better",
    "Percentage of the model's residue-residue contact patterns that the network does not find "
    "bad"};
constexpr QualityMetric kZScoreMetric = {
    "3",
    "z_score",
    "zscore",
    "global",
    "",
    "Weighted energy of the residue terms per residue, sign turned, in standard deviations of "
    "native chains of the same size above their mean, higher is better"};

// A scored residue as the copy's _atom_site names it.
struct LocalScore {
  std::string model;
  std::string label_asym_id;
  std::string label_seq_id;
  std::string label_comp_id;
  double score = 0.0;
};

// Adds the _ma_qa_metric categories to the block of the copy: the residue scores, the final score
// and the z-score when there is one.
inline void add_quality_metrics(gemmi::cif::Block& block, const std::vector<std::string>& models,
                                const std::vector<LocalScore>& local, const ModelScores& global) {
  using gemmi::cif::quote;
  std::vector<const QualityMetric*> metrics;
  if (!local.empty()) metrics.push_back(&kResidueScoreMetric);
  metrics.push_back(&kFinalScoreMetric);
  if (global.z_score) metrics.push_back(&kZScoreMetric);
  gemmi::cif::Loop& metric = block.init_mmcif_loop(
      "_ma_qa_metric.", {"id", "name", "description", "type", "mode", "type_other_details"});
  for (const QualityMetric* m : metrics) {
    const std::string other = m->type_other_details;
    metric.add_row({m->id, m->name, quote(m->description), quote(m->type), m->mode,
                    other.empty() ? "." : quote(other)});
  }

  gemmi::cif::Loop& model_level = block.init_mmcif_loop(
      "_ma_qa_metric_global.", {"ordinal_id", "model_id", "metric_id", "metric_value"});
  std::size_t ordinal = 0;
  for (const std::string& model : models) {
    model_level.add_row({std::to_string(++ordinal), model, kFinalScoreMetric.id,
                         shortest_real_text(global.final_score)});
    if (global.z_score) {
      model_level.add_row({std::to_string(++ordinal), model, kZScoreMetric.id,
                           shortest_real_text(*global.z_score)});
    }
  }

  if (local.empty()) return;
  gemmi::cif::Loop& residue_level = block.init_mmcif_loop(
      "_ma_qa_metric_local.", {"ordinal_id", "model_id", "label_asym_id", "label_seq_id",
                               "label_comp_id", "metric_id", "metric_value"});
  std::vector<std::string>& values = residue_level.values;
  values.reserve(local.size() * residue_level.tags.size());
  ordinal = 0;
  for (const LocalScore& s : local) {
    values.push_back(std::to_string(++ordinal));
    values.push_back(s.model);
    values.push_back(s.label_asym_id);
    values.push_back(s.label_seq_id);
    values.push_back(s.label_comp_id);
    values.push_back(kResidueScoreMetric.id);
    values.push_back(shortest_real_text(s.score));
  }
}

}  // namespace writer_detail

// Writes the structure (every model, or model_index alone) with every atom's B-factor set to its
// residue's score and to 0 for residues without one (ligands and waters included), in PDB or else
// in mmCIF; path names the structure file in messages and scores_file the scores. mmCIF also gets
// the scores as quality metrics of each model written: the residue score of every scored residue
// with a label_asym_id and label_seq_id that no other scored residue of its model shares (others
// keep it in the B-factors alone), the final score, and the z-score when there is one. With every
// model, the structure read is changed and written itself.
inline void write_scored_structure(std::ostream& output, ReadStructure& read,
                                   std::optional<std::size_t> model_index,
                                   const std::map<ResidueKey, double>& scores,
                                   const ModelScores& model_scores, bool pdb,
                                   const std::string& path, const std::string& scores_file) {
  gemmi::Structure one_model;
  if (model_index) {
    one_model = read.structure.empty_copy();
    one_model.models.push_back(read.structure.models.at(*model_index));
  }
  gemmi::Structure& copy = model_index ? one_model : read.structure;
  std::map<ResidueKey, double> unmatched = scores;
  std::vector<std::string> models;
  std::vector<writer_detail::LocalScore> local;
  if (!pdb) local.reserve(scores.size());
  for (gemmi::Model& model : copy.models) {
    // As _atom_site.pdbx_PDB_model_num gives it.
    models.push_back(model.name.empty() ? "?" : gemmi::cif::quote(model.name));
    for (gemmi::Chain& chain : model.chains) {
      for (gemmi::Residue& residue : chain.residues) {
        const ResidueKey key(chain.name, residue.seqid.num.value,
                             std::string(strip(reader_detail::insertion_code_text(residue.seqid.icode))),
                             residue.name);
        const auto found = scores.find(key);
        const double score = found == scores.end() ? 0.0 : found->second;
        unmatched.erase(key);
        for (gemmi::Atom& atom : residue.atoms) atom.b_iso = static_cast<float>(score);
        if (!pdb && found != scores.end() && residue.label_seq.has_value() &&
            !residue.subchain.empty()) {
          local.push_back({models.back(), gemmi::cif::quote(residue.subchain),
                           residue.label_seq.str(), gemmi::cif::quote(residue.name), score});
        }
      }
    }
  }
  // A label_asym_id and label_seq_id that two scored residues of a model share names neither:
  // their scores stay in the B-factors alone.
  {
    std::map<std::tuple<std::string, std::string, std::string>, int> uses;
    for (const writer_detail::LocalScore& s : local) ++uses[{s.model, s.label_asym_id, s.label_seq_id}];
    local.erase(std::remove_if(local.begin(), local.end(),
                               [&](const writer_detail::LocalScore& s) {
                                 return uses[{s.model, s.label_asym_id, s.label_seq_id}] > 1;
                               }),
                local.end());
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
    gemmi::cif::Document document = gemmi::make_mmcif_document(copy);
    writer_detail::add_quality_metrics(document.blocks.at(0), models, local, model_scores);
    gemmi::cif::write_cif_to_stream(output, document, gemmi::cif::Style::Simple);
  }
}

}  // namespace structure
