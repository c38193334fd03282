// The compiled part of the Python package cpann: scoring a structure file and pattern codes with
// the program's own code, and the residues of a structure as the program reads them, for tools
// that move their atoms. Failures raise RuntimeError with the program's message.
#include <floatfann.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "io/output_file.h"
#include "network/pattern_network.h"
#include "patterns/pattern_codes.h"
#include "structure/ranking_score.h"
#include "structure/structure_contacts.h"
#include "structure/structure_reader.h"
#include "structure/structure_scoring.h"
#include "structure/structure_writer.h"
#include "terms/terms_file.h"

namespace py = pybind11;

namespace {

// One model's scores as a dict of plain values; the package wraps it.
py::dict model_result(const structure::ReadStructure& read, std::size_t index,
                      const std::string& path, struct fann* network,
                      const std::optional<ranking::Calibration>& calibration,
                      const terms::TermTables& tables) {
  const structure::ModelContacts model = structure::model_contacts(read, index, path);
  if (model.contacts.empty()) throw std::runtime_error("the structure has no contacts");
  const structure::ContactScores scores = structure::score_contacts(model, network, tables, path);
  py::dict result;
  result["model"] = read.structure.models[index].name;
  py::list chains;
  std::vector<std::string> seen;
  for (const structure::ModelResidue& residue : model.residues) {
    if (std::find(seen.begin(), seen.end(), residue.chain) == seen.end()) {
      seen.push_back(residue.chain);
      chains.append(residue.chain);
    }
  }
  result["chains"] = chains;
  result["bad_patterns"] = scores.bad_patterns;
  result["final_score"] = scores.final_score;
  const auto residue_count = static_cast<std::int64_t>(model.residues.size());
  result["contacts_per_residue"] = rounded_to_decimals(
      static_cast<double>(scores.contacts) / static_cast<double>(residue_count), 4);
  py::object z_patterns = py::none();
  py::object z_packing = py::none();
  if (calibration) {
    const ranking::Terms terms =
        ranking::terms(*calibration, scores.final_score, scores.contacts, residue_count);
    z_patterns = py::float_(rounded_to_decimals(terms.z_patterns, 3));
    z_packing = py::float_(rounded_to_decimals(terms.z_packing, 3));
  }
  result["z_patterns"] = z_patterns;
  result["z_packing"] = z_packing;
  py::object pair = py::none();
  py::object burial = py::none();
  py::object orientation = py::none();
  py::object typed = py::none();
  py::object z_score = py::none();
  if (scores.terms) {
    pair = py::float_(rounded_to_decimals(scores.terms->pair, 4));
    burial = py::float_(rounded_to_decimals(scores.terms->burial, 4));
    orientation = py::float_(rounded_to_decimals(scores.terms->orientation, 4));
    typed = py::float_(rounded_to_decimals(scores.terms->typed, 4));
    z_score = py::float_(rounded_to_decimals(scores.terms->z_score, 3));
  }
  result["pair_energy"] = pair;
  result["burial_energy"] = burial;
  result["orientation_energy"] = orientation;
  result["typed_orientation_energy"] = typed;
  result["z_score"] = z_score;
  py::list residues;
  for (const structure::ResidueRow& r : scores.residues) {
    residues.append(py::make_tuple(r.chain, r.number, r.insertion_code, r.name, r.contacts, r.hits,
                                   r.hits_per_contact, r.score));
  }
  result["residues"] = residues;
  py::list contacts;
  for (const structure::ScoredContact& c : scores.scored_contacts) {
    contacts.append(py::make_tuple(c.first, c.second, c.code, c.score));
  }
  result["contacts"] = contacts;
  return result;
}

// A network, its calibration and the residue terms, read once, that score structure files.
class Scorer {
 public:
  Scorer(const std::string& network_file, const std::optional<std::string>& calibration_file,
         const std::string& terms_file)
      : network_(load_pattern_network(network_file)),
        tables_(terms::read_terms_file(terms_file)) {
    if (calibration_file) calibration_ = ranking::load_calibration(*calibration_file, network_file);
  }

  // A result per model asked for: "first", a model number, or "all".
  py::list score_file(const std::string& path, const std::string& model) {
    const structure::ReadStructure read = structure::read_structure(path);
    py::list results;
    for (const std::size_t index : structure::select_models(read.structure, model, path)) {
      results.append(model_result(read, index, path, network_.get(), calibration_, tables_));
    }
    return results;
  }

 private:
  NetworkHandle network_;
  std::optional<ranking::Calibration> calibration_;
  terms::TermTables tables_;
};

// The residue energies of the first model of each structure file, for the research tools that fit
// on them: per file a dict with the structure's terms ("z_score", "energy", "residues") and a
// row per residue with a frame (chain, author number, insertion code, name, then the pair,
// burial, orientation and typed orientation energies, each raw and then smoothed as the residue
// score smooths them), or the error's message as a str.
py::list residue_energies(const std::vector<std::string>& paths, const std::string& terms_file) {
  const terms::TermTables tables = terms::read_terms_file(terms_file);
  py::list results;
  for (const std::string& path : paths) {
    try {
      const structure::ReadStructure read = structure::read_structure(path);
      const structure::ModelContacts model = structure::model_contacts(
          read, structure::select_models(read.structure, "first", path).front(), path);
      if (model.term_residues.empty()) throw std::runtime_error("no residue has a backbone");
      const terms::ResidueEnergies e = terms::residue_energies(tables, model.term_residues);
      const terms::StructureTerms t = terms::structure_terms(tables, e);
      const std::vector<const std::vector<double>*> raw = {&e.pair, &e.burial, &e.orientation,
                                                           &e.typed};
      std::vector<std::vector<double>> smoothed;
      for (const std::vector<double>* values : raw) {
        smoothed.push_back(terms::smoothed_energies(model.term_residues, *values));
      }
      py::list rows;
      for (std::size_t i = 0; i < model.residues.size(); ++i) {
        const std::int32_t k = model.term_index[i];
        if (k < 0) continue;
        const structure::ModelResidue& r = model.residues[i];
        py::list row;
        row.append(r.chain);
        row.append(r.number);
        row.append(r.insertion_code);
        row.append(r.name);
        for (const std::vector<double>* values : raw) row.append((*values)[k]);
        for (const std::vector<double>& values : smoothed) row.append(values[k]);
        rows.append(py::tuple(row));
      }
      py::dict result;
      result["z_score"] = t.z_score;
      result["energy"] = t.energy;
      result["residues"] = model.term_residues.size();
      result["rows"] = rows;
      results.append(result);
    } catch (const std::exception& error) {
      results.append(py::str(error.what()));
    }
  }
  return results;
}

// A network that scores pattern codes.
class Network {
 public:
  explicit Network(const std::string& path) : network_(load_pattern_network(path)) {}

  std::vector<float> score(const std::vector<std::uint64_t>& codes) {
    std::vector<float> scores;
    scores.reserve(codes.size());
    // As evaluate-data, a code is scored by its grid part.
    for (const std::uint64_t code : codes) {
      scores.push_back(score_pattern(network_.get(), code & kPatternMask, input_));
    }
    return scores;
  }

 private:
  NetworkHandle network_;
  InputVector input_{};
};

// Atom coordinates residue by residue, each atom's x, y and z, in the order of the residues' atoms.
using Coordinates = std::vector<std::vector<std::array<double, 3>>>;

// One model of a structure file as score-structures reads it (the residues it scores, their heavy
// atoms), whose atoms can be put anywhere: the contacts of given coordinates, the coordinates with
// noise, and the model written as mmCIF.
class StructureModel {
 public:
  StructureModel(const std::string& path, const std::string& model)
      : read_(structure::read_structure(path)),
        model_(structure::read_model(
            read_.structure, structure::select_models(read_.structure, model, path).front(),
            path)) {
    for (const structure::ModelResidue& residue : model_.residues) {
      native_.emplace_back();
      for (const gemmi::Atom& atom : residue.residue->atoms) {
        native_.back().push_back({atom.pos.x, atom.pos.y, atom.pos.z});
      }
    }
  }

  // Per residue: chain, author number, insertion code, name, place in the sequence, its name in a
  // contact file, and the names of its atoms.
  py::list residues() const {
    py::list result;
    for (const structure::ModelResidue& r : model_.residues) {
      py::list atoms;
      for (const gemmi::Atom& atom : r.residue->atoms) atoms.append(atom.name);
      result.append(py::make_tuple(r.chain, r.number, r.insertion_code, r.name, r.position,
                                   structure::position_descriptor(r), atoms));
    }
    return result;
  }

  const Coordinates& coordinates() const { return native_; }

  // Pairs of residue indices in contact with the atoms at the coordinates, as structure-contacts
  // finds them.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> contacts(const Coordinates& coordinates,
                                                                double cutoff) {
    put(coordinates);
    return structure::residue_contacts(model_.residues, cutoff);
  }

  // The model's own coordinates with noise, as structure-contacts --noise draws it.
  Coordinates with_noise(double sigma, std::int64_t seed) {
    put(native_);
    structure::add_noise(model_, sigma, seed);
    Coordinates result;
    for (const structure::ModelResidue& residue : model_.residues) {
      result.emplace_back();
      for (const gemmi::Atom& atom : residue.residue->atoms) {
        result.back().push_back({atom.pos.x, atom.pos.y, atom.pos.z});
      }
    }
    return result;
  }

  // Writes the model with its atoms at the coordinates as mmCIF, each residue's place in the
  // sequence as its label_seq_id, so that a reader does not count places along the chain.
  void write_mmcif(const Coordinates& coordinates, const std::string& path) {
    put(coordinates);
    for (structure::ModelResidue& r : model_.residues) {
      const_cast<gemmi::Residue*>(r.residue)->label_seq = static_cast<int>(r.position);
    }
    OutputFile file(path);
    gemmi::cif::write_cif_to_stream(file.stream(), gemmi::make_mmcif_document(model_.structure),
                                    gemmi::cif::Style::Simple);
    file.close();
  }

 private:
  // Puts the model's atoms at the coordinates.
  void put(const Coordinates& coordinates) {
    if (coordinates.size() != model_.residues.size()) {
      throw std::runtime_error("coordinates of " + std::to_string(coordinates.size()) +
                               " residues given for a model of " +
                               std::to_string(model_.residues.size()));
    }
    for (std::size_t i = 0; i < coordinates.size(); ++i) {
      // The residues point into the model's own structure, which is not const.
      auto& atoms = const_cast<gemmi::Residue*>(model_.residues[i].residue)->atoms;
      if (coordinates[i].size() != atoms.size()) {
        throw std::runtime_error("coordinates of " + std::to_string(coordinates[i].size()) +
                                 " atoms given for residue " +
                                 structure::position_descriptor(model_.residues[i]) + " of " +
                                 std::to_string(atoms.size()));
      }
      for (std::size_t a = 0; a < atoms.size(); ++a) {
        atoms[a].pos = gemmi::Position(coordinates[i][a][0], coordinates[i][a][1],
                                       coordinates[i][a][2]);
      }
    }
  }

  structure::ReadStructure read_;
  structure::Model model_;
  Coordinates native_;
};

}  // namespace

PYBIND11_MODULE(_cpann, module) {
  module.doc() = "The compiled part of the cpann package.";
  module.attr("SOURCE_NETWORK") = CPANN_SOURCE_NETWORK;
  module.attr("SOURCE_TERMS") = CPANN_SOURCE_TERMS;
  module.def("residue_energies", &residue_energies, py::arg("paths"), py::arg("terms"));
  py::class_<Scorer>(module, "Scorer")
      .def(py::init<const std::string&, const std::optional<std::string>&, const std::string&>(),
           py::arg("network"), py::arg("calibration"), py::arg("terms"))
      .def("score_file", &Scorer::score_file, py::arg("path"), py::arg("model"));
  module.def("calibration_beside", [](const std::string& network) {
    return ranking::calibration_beside(network);
  });
  py::class_<Network>(module, "Network")
      .def(py::init<const std::string&>(), py::arg("path"))
      .def("score", &Network::score, py::arg("codes"));
  py::class_<StructureModel>(module, "StructureModel")
      .def(py::init<const std::string&, const std::string&>(), py::arg("path"), py::arg("model"))
      .def("residues", &StructureModel::residues)
      .def("coordinates", &StructureModel::coordinates)
      .def("contacts", &StructureModel::contacts, py::arg("coordinates"), py::arg("cutoff"))
      .def("with_noise", &StructureModel::with_noise, py::arg("sigma"), py::arg("seed"))
      .def("write_mmcif", &StructureModel::write_mmcif, py::arg("coordinates"), py::arg("path"));
}
