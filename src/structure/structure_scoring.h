// Scoring one structure file in one process: its contacts, their pattern codes, the network's
// scores, their interpretation, the residue table and the files of the structure's folder.
#pragma once

#include <floatfann.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "auxiliaries/ChainResidueAtomDescriptor.h"
#include "auxiliaries/IOUtilities.h"
#include "contacts/contact_neighbourhood.h"
#include "contacts/raw_score_interpretation.h"
#include "io/double_text.h"
#include "io/json_text.h"
#include "io/text_lines.h"
#include "network/pattern_network.h"
#include "network/pattern_scorer.h"
#include "patterns/pattern_codes.h"
#include "structure/ranking_score.h"
#include "structure/structure_contacts.h"
#include "structure/structure_reader.h"
#include "terms/residue_terms.h"

namespace structure {

// Largest distance, in angstroms, of two atoms of residues in contact.
constexpr double kContactCutoff = 4.0;
// A pattern scored below this is bad.
constexpr double kBadPatternThreshold = 0.0;

// The contact file and residue-name file of one model, as texts.
struct ModelContacts {
  std::vector<ModelResidue> residues;
  std::vector<std::string> names;  // position descriptors, one per residue
  std::vector<std::pair<std::uint32_t, std::uint32_t>> contacts;
  std::string contacts_text;
  std::string residue_names_text;
  // The residues that the residue terms see (those with N, CA and C that make a frame), and the
  // place among them of each residue, or -1.
  std::vector<terms::TermResidue> term_residues;
  std::vector<std::int32_t> term_index;
};

// The residues of a model as the residue terms see them, into result.
inline void add_term_residues(const std::vector<ModelResidue>& residues, ModelContacts& result) {
  std::vector<std::string> chains;
  result.term_index.assign(residues.size(), -1);
  for (std::size_t i = 0; i < residues.size(); ++i) {
    const ModelResidue& r = residues[i];
    terms::Backbone backbone{};
    bool found[3] = {false, false, false};
    for (const gemmi::Atom& atom : r.residue->atoms) {
      const int slot = atom.name == "N" ? terms::kN : atom.name == "CA" ? terms::kCA
                                                    : atom.name == "C"  ? terms::kC
                                                                        : -1;
      if (slot < 0 || found[slot]) continue;
      found[slot] = true;
      backbone[slot] = {atom.pos.x, atom.pos.y, atom.pos.z};
    }
    if (!found[0] || !found[1] || !found[2] || !terms::has_frame(backbone)) continue;
    auto chain = std::find(chains.begin(), chains.end(), r.chain);
    if (chain == chains.end()) chain = chains.insert(chains.end(), r.chain);
    terms::TermResidue t;
    t.type = terms::type_of_residue_name(r.name);
    t.backbone = backbone;
    t.chain = static_cast<std::int32_t>(chain - chains.begin());
    t.position = r.position;
    result.term_index[i] = static_cast<std::int32_t>(result.term_residues.size());
    result.term_residues.push_back(t);
  }
}

// How a model's residues and contacts are found.
struct ContactOptions {
  double cutoff = kContactCutoff;
  double noise = 0.0;  // standard deviation of the noise on every coordinate; 0 for none
  std::int64_t seed = 1;  // of the noise
  bool all_polymers = false;
  bool accept_incomplete = false;
};

// The contacts and residue names of a model of a read structure.
inline ModelContacts model_contacts(const ReadStructure& read, std::size_t model_index,
                                    const std::string& path, const ContactOptions& options = {}) {
  Model model = read_model(read.structure, model_index, path, options.all_polymers,
                           options.accept_incomplete);
  if (options.noise > 0) add_noise(model, options.noise, options.seed);
  ModelContacts result;
  for (const ModelResidue& residue : model.residues) result.names.push_back(position_descriptor(residue));
  result.contacts = residue_contacts(model.residues, options.cutoff);
  result.contacts_text = contact_file_text(result.names, result.contacts);
  result.residue_names_text = residue_name_file_text(model.residues, result.names);
  add_term_residues(model.residues, result);
  result.residues = std::move(model.residues);
  for (ModelResidue& residue : result.residues) residue.residue = nullptr;
  return result;
}

// One row of a residue table.
struct ResidueRow {
  std::string author;  // the author's descriptor
  std::string chain;
  std::int64_t number = 0;
  std::string insertion_code;
  std::string name;
  std::int64_t contacts = 0;
  std::int64_t hits = 0;
  double hits_per_contact = 0.0;  // rounded to four decimals
  double score = 0.0;             // the residue score, rounded to two decimals
};

// One scored contact: its two residues' position descriptors, its pattern code and its score as
// the scores text gives it.
struct ScoredContact {
  std::string first;
  std::string second;
  std::uint64_t code = 0;
  double score = 0.0;
};

// The texts of the steps from a contact file to the residue table.
struct ContactScores {
  std::string patterns_text;        // annotated pattern records
  std::string scores_text;          // the records' scores
  std::string summary_text;         // the interpretation's figures
  std::string central_spots_text;   // in author names, as the three below
  std::string side_spots_text;
  std::string residue_scores_text;
  std::int64_t contacts = 0;
  std::int64_t bad_patterns = 0;
  double final_score = 0.0;  // as the summary gives it
  // The residue terms of the structure; none when no residue has a frame.
  std::optional<terms::StructureTerms> terms;
  std::vector<ResidueRow> residues;
  std::vector<ScoredContact> scored_contacts;  // in the order of the scores text
};

namespace scoring_detail {

// Every descriptor of a line (a word with "<") before a "#" replaced by its author name.
inline std::string renamed_line(const std::string& line, const std::map<std::string, std::string>& names,
                                const std::string& where) {
  const std::size_t hash = line.find('#');
  const std::string data = line.substr(0, hash);
  std::string result;
  std::size_t i = 0;
  while (i < data.size()) {
    if (is_text_space(data[i])) {
      result.push_back(data[i++]);
      continue;
    }
    std::size_t end = i;
    while (end < data.size() && !is_text_space(data[end])) ++end;
    const std::string word = data.substr(i, end - i);
    if (word.find('<') == std::string::npos) {
      result += word;
    } else {
      const auto found = names.find(word);
      if (found == names.end()) {
        throw std::runtime_error("residue '" + word + "' of " + where +
                                 " is not in the residue-name file");
      }
      result += found->second;
    }
    i = end;
  }
  if (hash != std::string::npos) result += line.substr(hash);
  return result;
}

template <typename Container, typename Writer>
std::string lines_text(const Container& container, Writer writer,
                       const std::map<std::string, std::string>& names, const std::string& where) {
  std::string text;
  for (const auto& element : container) {
    std::ostringstream line;
    writer(line, element);
    text += renamed_line(line.str(), names, where) + "\n";
  }
  return text;
}

// The contacts of a model as descriptors of the residues' position names, each name read once.
inline ContactSet contact_set(const ModelContacts& model) {
  using auxiliaries::ChainResidueAtomDescriptor;
  // A name's descriptor, or nothing for a name that is no descriptor.
  using Read = std::optional<ChainResidueAtomDescriptor>;
  std::vector<Read> descriptors(model.names.size());
  std::vector<bool> read(model.names.size(), false);
  const auto descriptor_of = [&](std::uint32_t i) -> const Read& {
    if (!read[i]) {
      read[i] = true;
      ChainResidueAtomDescriptor descriptor;
      if (ChainResidueAtomDescriptor::from_str(model.names[i], descriptor).empty()) {
        descriptors[i] = std::move(descriptor);
      }
    }
    return descriptors[i];
  };
  ContactSet contacts;
  for (const auto& [i, j] : model.contacts) {
    const Read& first = descriptor_of(i);
    const Read& second = descriptor_of(j);
    if (!first || !second) {
      throw std::runtime_error("The contacts of the structure hold a line that is no contact: '" +
                               model.names[i] + " " + model.names[j] + "'.");
    }
    // The contacts come in order: each goes in at the end.
    contacts.insert(contacts.end(), auxiliaries::ChainResidueAtomDescriptorsPair(*first, *second));
  }
  return contacts;
}

}  // namespace scoring_detail

// The residue terms of a model and the residue score of each of its residues: a residue without a
// frame takes the mean score of the residues with one within two places of it along its chain, or
// 0 when there is none.
inline std::optional<terms::StructureTerms> term_scores(const ModelContacts& model,
                                                        const terms::TermTables& tables,
                                                        std::vector<double>& residue_scores) {
  residue_scores.assign(model.residues.size(), 0.0);
  if (model.term_residues.empty()) return std::nullopt;
  const terms::ResidueEnergies energies = terms::residue_energies(tables, model.term_residues);
  const std::vector<double> smoothed = terms::smoothed_energies(model.term_residues, energies.local);
  std::vector<bool> scored(model.residues.size(), false);
  for (std::size_t i = 0; i < model.residues.size(); ++i) {
    const std::int32_t k = model.term_index[i];
    if (k < 0) continue;
    residue_scores[i] = terms::residue_score(tables.calibration, smoothed[k]);
    scored[i] = true;
  }
  for (std::size_t i = 0; i < model.residues.size(); ++i) {
    if (scored[i]) continue;
    double sum = 0.0;
    int count = 0;
    const std::size_t from = i >= 2 ? i - 2 : 0;
    for (std::size_t j = from; j <= std::min(model.residues.size() - 1, i + 2); ++j) {
      if (scored[j] && model.residues[j].chain == model.residues[i].chain) {
        sum += residue_scores[j];
        ++count;
      }
    }
    residue_scores[i] = count > 0 ? sum / count : 0.0;
  }
  return terms::structure_terms(tables, energies);
}

// Scores the contacts of a model with the network of the scorer, the structure and its residues
// with the residue terms; folder names the files in messages. Without step_texts, the texts of
// the steps but the summary are left empty.
inline ContactScores score_contacts(const ModelContacts& model, PatternScorer& scorer,
                                    const terms::TermTables& tables, const std::string& folder,
                                    bool step_texts = true) {
  using auxiliaries::ChainResidueAtomDescriptorsPair;
  using auxiliaries::IOUtilities;
  const std::string contacts_file = folder + "/contacts";
  const std::string scores_file = folder + "/scores";
  ContactScores result;

  ContactSet contacts = scoring_detail::contact_set(model);
  std::vector<std::uint64_t> codes;
  codes.reserve(contacts.size());
  {
    const ContactIndex index(contacts);
    for (const ChainResidueAtomDescriptorsPair& contact : contacts) {
      codes.push_back(neighbourhood_code(contact, index));
    }
  }
  std::vector<std::uint64_t> grids(codes.size());
  for (std::size_t i = 0; i < codes.size(); ++i) grids[i] = codes[i] & kPatternMask;
  std::vector<float> network_scores(codes.size());
  scorer.score(grids.data(), grids.size(), network_scores.data());
  std::vector<std::uint64_t>().swap(grids);

  ContactScoreMap scores;
  char digits[kDoubleTextSize];
  std::size_t k = 0;
  for (const ChainResidueAtomDescriptorsPair& contact : contacts) {
    const std::uint64_t code = codes[k];
    const std::string first = contact.first.str();
    const std::string second = contact.second.str();
    // The score goes on as its text, six significant digits.
    const std::string text(digits, format_double(digits, network_scores[k]));
    if (step_texts) {
      result.patterns_text.append(first).append(1, ' ').append(second).append(1, ' ');
      result.patterns_text.append(std::to_string(code)).append(1, '\n');
      result.scores_text.append(first).append(1, ' ').append(second).append(1, ' ');
      result.scores_text.append(text).append(1, '\n');
    }
    const double value = std::strtod(text.c_str(), nullptr);
    scores.emplace_hint(scores.end(), contact, value);
    result.scored_contacts.push_back({first, second, code, value});
    ++k;
  }

  const RawScoreInterpretation interpretation =
      interpret_raw_scores(contacts, scores, kBadPatternThreshold, contacts_file, scores_file);
  if (scores.empty()) {
    throw std::runtime_error("No contacts in '" + contacts_file + "' and no scored contacts in '" +
                             scores_file + "': the final score is undefined.");
  }
  std::ostringstream summary;
  summary << "all_contacts " << contacts.size() << "\n";
  summary << "all_patterns " << scores.size() << "\n";
  summary << "sum_of_pattern_scores " << interpretation.sum_of_scores << "\n";
  summary << "bad_patterns " << interpretation.bad_patterns.size() << "\n";
  summary << "bad_patterns_contacts " << interpretation.side_spots.size() << "\n";
  summary << "scored_residues " << interpretation.residue_scores.size() << "\n";
  std::ostringstream final_text;
  final_text << final_score(interpretation.bad_patterns.size(), scores.size());
  summary << "final_score " << final_text.str() << " %\n";
  result.summary_text = summary.str();
  result.contacts = static_cast<std::int64_t>(contacts.size());
  result.bad_patterns = static_cast<std::int64_t>(interpretation.bad_patterns.size());
  result.final_score = std::strtod(final_text.str().c_str(), nullptr);

  // The files of the interpretation, in the author's names (of a name given twice, the last).
  std::map<std::string, std::string> author;
  for (std::size_t i = 0; i < model.residues.size(); ++i) {
    author[model.names[i]] = author_descriptor(model.residues[i]);
  }
  if (step_texts) {
    result.central_spots_text = scoring_detail::lines_text(
        interpretation.bad_patterns,
        [](std::ostream& output, const ChainResidueAtomDescriptorsPair* pair) {
          output << pair->str();
        },
        author, "'" + folder + "/central_spots'");
    result.side_spots_text = scoring_detail::lines_text(
        interpretation.side_spots, IOUtilities::write_map_element<ContactCountMap>, author,
        "'" + folder + "/side_spots'");
    result.residue_scores_text = scoring_detail::lines_text(
        interpretation.residue_scores, IOUtilities::write_map_element<DescriptorCountMap>, author,
        "'" + folder + "/residue_scores'");
  }

  // The residue table: every residue of the model, its contacts and its hits, counted by the
  // author's name.
  std::map<std::string, std::int64_t> contact_counts;
  for (const auto& [i, j] : model.contacts) {
    ++contact_counts[author.at(model.names[i])];
    ++contact_counts[author.at(model.names[j])];
  }
  std::map<std::string, std::int64_t> hits;
  for (const auto& [descriptor, count] : interpretation.residue_scores) {
    hits[author.at(descriptor.str())] = count;
  }
  std::vector<double> residue_scores;
  result.terms = term_scores(model, tables, residue_scores);
  // Values of a terms file past what its tables can sum give energies that are no numbers; such
  // a result is an error, never a score.
  const bool finite_terms =
      !result.terms || (std::isfinite(result.terms->pair) && std::isfinite(result.terms->burial) &&
                        std::isfinite(result.terms->orientation) &&
                        std::isfinite(result.terms->energy) && std::isfinite(result.terms->z_score));
  if (!finite_terms || !std::all_of(residue_scores.begin(), residue_scores.end(),
                                    [](double v) { return std::isfinite(v); })) {
    throw std::runtime_error("the residue terms give the structure energies that are not finite "
                             "numbers (the residue-terms file holds values too large to add up)");
  }
  for (std::size_t i = 0; i < model.residues.size(); ++i) {
    const ModelResidue& r = model.residues[i];
    ResidueRow row;
    row.author = author_descriptor(r);
    row.chain = r.chain;
    row.number = r.number;
    row.insertion_code = r.insertion_code;
    row.name = r.name;
    const auto counted = contact_counts.find(row.author);
    row.contacts = counted == contact_counts.end() ? 0 : counted->second;
    const auto hit = hits.find(row.author);
    row.hits = hit == hits.end() ? 0 : hit->second;
    row.hits_per_contact =
        row.contacts != 0 ? rounded_to_decimals(static_cast<double>(row.hits) /
                                                    static_cast<double>(row.contacts),
                                                4)
                          : 0.0;
    row.score = rounded_to_decimals(residue_scores[i], 2);
    result.residues.push_back(std::move(row));
  }
  return result;
}

// score_contacts with a scorer of the network made for this one model.
inline ContactScores score_contacts(const ModelContacts& model, struct fann* network,
                                    const terms::TermTables& tables, const std::string& folder) {
  PatternScorer scorer(network);
  return score_contacts(model, scorer, tables, folder);
}

// The residue table as tab-separated text with its header.
inline std::string residue_table_text(const std::vector<ResidueRow>& residues) {
  std::string text =
      "chain\tnumber\tinsertion_code\tname\tcontacts\thits\thits_per_contact\tscore\n";
  for (const ResidueRow& r : residues) {
    text += r.chain + '\t' + std::to_string(r.number) + '\t' + r.insertion_code + '\t' + r.name +
            '\t' + std::to_string(r.contacts) + '\t' + std::to_string(r.hits) + '\t' +
            shortest_real_text(r.hits_per_contact) + '\t' + shortest_real_text(r.score) + '\n';
  }
  return text;
}

// Lines of every residue's author descriptor and its residue score.
inline std::string residue_score_lines(const std::vector<ResidueRow>& residues) {
  std::string text;
  for (const ResidueRow& r : residues) text += r.author + ' ' + shortest_real_text(r.score) + '\n';
  return text;
}

}  // namespace structure
