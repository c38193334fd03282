// The compiled part of the Python package cpann: scoring a structure file and pattern codes with
// the program's own code. Failures raise RuntimeError with the program's message.
#include <floatfann.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "network/pattern_network.h"
#include "patterns/pattern_codes.h"
#include "structure/ranking_score.h"
#include "structure/structure_reader.h"
#include "structure/structure_scoring.h"

namespace py = pybind11;

namespace {

// One model's scores as a dict of plain values; the package wraps it.
py::dict model_result(const structure::ReadStructure& read, std::size_t index,
                      const std::string& path, struct fann* network,
                      const std::optional<ranking::Calibration>& calibration) {
  const structure::ModelContacts model = structure::model_contacts(read, index, path);
  if (model.contacts.empty()) throw std::runtime_error("the structure has no contacts");
  const structure::ContactScores scores = structure::score_contacts(
      model, network, calibration ? &*calibration : nullptr, path);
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
  py::object z_score = py::none();
  if (calibration) {
    const ranking::Terms terms =
        ranking::terms(*calibration, scores.final_score, scores.contacts, residue_count);
    z_patterns = py::float_(rounded_to_decimals(terms.z_patterns, 3));
    z_packing = py::float_(rounded_to_decimals(terms.z_packing, 3));
    z_score = py::float_(rounded_to_decimals(terms.z_score, 3));
  }
  result["z_patterns"] = z_patterns;
  result["z_packing"] = z_packing;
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

py::list score_file(const std::string& path, const std::string& network_file,
                    const std::optional<std::string>& calibration_file, const std::string& model) {
  const NetworkHandle network = load_pattern_network(network_file);
  std::optional<ranking::Calibration> calibration;
  if (calibration_file) calibration = ranking::load_calibration(*calibration_file);
  const structure::ReadStructure read = structure::read_structure(path);
  py::list results;
  for (const std::size_t index : structure::select_models(read.structure, model, path)) {
    results.append(model_result(read, index, path, network.get(), calibration));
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

}  // namespace

PYBIND11_MODULE(_cpann, module) {
  module.doc() = "The compiled part of the cpann package.";
  module.attr("SOURCE_NETWORK") = CPANN_SOURCE_NETWORK;
  module.def("score_file", &score_file, py::arg("path"), py::arg("network"),
             py::arg("calibration"), py::arg("model"));
  module.def("calibration_beside", [](const std::string& network) {
    return ranking::calibration_beside(network);
  });
  py::class_<Network>(module, "Network")
      .def(py::init<const std::string&>(), py::arg("path"))
      .def("score", &Network::score, py::arg("codes"));
}
