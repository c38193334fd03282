// mode_structure_contacts.cpp: writes the residue-residue contacts of one structure file as a
// contact file, and the names of its residues beside the author's.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "auxiliaries/ProgramOptionsHandler.h"
#include "io/output_file.h"
#include "modes.h"
#include "structure/structure_scoring.h"

namespace {

// What --model all puts the model number in place of, in every output name.
constexpr const char* kModelField = "{model}";

// Replaces each occurrence of kModelField in an output name with the model's name, scanning left
// to right. A name without the field comes back unchanged, so callers can pass any name, even an
// empty one. For example, "m{model}.txt" with model "12" is matched at position 1, becomes
// "m12.txt", and the search resumes at position 3.
std::string with_model(std::string name, const std::string& model) {
  const std::string field = kModelField;
  for (std::size_t at = name.find(field); at != std::string::npos; at = name.find(field, at)) {
    name.replace(at, field.size(), model);
    // Moves past the text just inserted, so a model name that itself held the field would not be
    // expanded again without end.
    at += model.size();
  }
  return name;
}

// An empty name selects standard output; any other name is opened as a file.
void write_text(const std::string& name, const std::string& text) {
  if (name.empty()) {
    std::cout << text << std::flush;
    // The flush comes first because buffered text can fail only when it is pushed out; the stream
    // state tested here then covers the whole text.
    if (!std::cout) throw std::runtime_error("Could not write the contacts to standard output.");
    return;
  }
  OutputFile file(name);
  file.stream() << text;
  file.close();
}

}  // namespace

// The option names and the {model} field are spelled out here as literals, apart from the strings
// in mode_structure_contacts and kModelField, so a change to one must be made in the other too.
const ModeHelp kStructureContactsHelp = {
    R"(Writes the residue contacts of a structure file.

Reads one PDB, PQR-like or mmCIF file (gzipped or not), keeps one model, the
heavy atoms of the amino acids of its polymer chains (nucleic acids and
other polymers too with --all-polymers; waters and ligands never) and the
first alternative conformation, and writes a line per pair of residues with
two atoms within the cutoff: the contact file that encode-contacts reads.
A residue is named c<chain>r<position>R<name>, its position being its place
in the chain's sequence (label_seq_id, the SEQRES records, or else counted
along the chain). Copies of a chain that repeat after TER or under a new
segment id become chains of their own, named by the chain id, "~" and the
copy number, with a note on standard error. With --noise, every coordinate
first gets Gaussian noise of that standard deviation, the same for the same
seed on every run.

)",
    {
        {"--cutoff", "A", "number", "4.0",
         "Largest atom-atom distance of a contact, in angstroms."},
        {"--noise", "SIGMA", "number", "0",
         "Standard deviation of the Gaussian noise added to every coordinate,\n"
         "in angstroms."},
        {"--seed", "N", "unsigned integer", "1", "Seed of the noise."},
        {"--model", "M", "text", "first",
         "Model to read: first, a model number, or all; with all, every output\n"
         "name must hold {model}, which becomes the model's number."},
        {"--all-polymers", "", "switch", "off",
         "Keep nucleic acids and other polymer residues too, not only amino\n"
         "acids."},
        {"--accept-incomplete", "", "switch", "off",
         "Accept a model whose amino acids mostly lack side chains."},
        {"--output", "FILE", "text", "empty", "Contact file to write; empty for standard output."},
        {"--output-residue-names", "FILE", "text", "empty",
         "File pairing each residue's name in the contact file with its author\n"
         "name, c<chain>r<number>i<insertion code>R<name>."},
    },
    R"(  # two.pdb: a structure file, here two glycines of one chain
  printf '%s\n' \
    'ATOM      1  N   GLY A   1       0.000   0.000   0.000' \
    'ATOM      2  CA  GLY A   1       1.460   0.000   0.000' \
    'ATOM      3  C   GLY A   1       2.000   1.400   0.000' \
    'ATOM      4  O   GLY A   1       1.300   2.400   0.000' \
    'ATOM      5  N   GLY A   2       3.300   1.500   0.000' \
    'ATOM      6  CA  GLY A   2       4.000   2.800   0.000' \
    'ATOM      7  C   GLY A   2       5.500   2.600   0.000' \
    'ATOM      8  O   GLY A   2       6.100   1.600   0.000' > two.pdb
  cpann structure-contacts two.pdb --output-residue-names two.names
)",
    "FILE"};

// Runs in a fixed order: read the options, reject bad ones, read the structure, compute the
// contacts of the selected models, print the notes on copied chains, then write. Failures are
// thrown as exceptions, so bad options stop the run before the structure file is read.
void mode_structure_contacts(const auxiliaries::ProgramOptionsHandler& options) {
  const ModeHelp& help = kStructureContactsHelp;
  structure::ContactOptions contact_options;
  contact_options.cutoff = declared_argument<double>(options, help, "--cutoff");
  contact_options.noise = declared_argument<double>(options, help, "--noise");
  contact_options.seed = declared_argument<std::uint32_t>(options, help, "--seed");
  contact_options.all_polymers = options.contains_option("--all-polymers");
  contact_options.accept_incomplete = options.contains_option("--accept-incomplete");
  const std::string model = declared_argument<std::string>(options, help, "--model");
  const std::string output = declared_argument<std::string>(options, help, "--output");
  const std::string names_output =
      declared_argument<std::string>(options, help, "--output-residue-names");
  const std::vector<std::string> files = mode_operands(kStructureContactsHelp, options.arguments());

  if (files.size() != 1) {
    throw std::runtime_error("Name one structure file after the mode (" +
                             std::to_string(files.size()) + " given).");
  }
  // Written as a negated comparison so that NaN, for which every comparison is false, is rejected
  // along with zero and negatives; isfinite then rejects infinity.
  if (!(contact_options.cutoff > 0) || !std::isfinite(contact_options.cutoff)) {
    throw std::runtime_error("Option '--cutoff' must be a positive number of angstroms.");
  }
  // Unlike the cutoff, zero is accepted here, being the default; NaN and infinity are refused in
  // the same way.
  if (!(contact_options.noise >= 0) || !std::isfinite(contact_options.noise)) {
    throw std::runtime_error("Option '--noise' must be a number not below 0.");
  }
  // Without the field, all models would go to one name. An empty --output has no field either, so
  // "all" cannot write to standard output, while an empty --output-residue-names passes because it
  // asks for no file.
  if (model == "all" &&
      (output.find(kModelField) == std::string::npos ||
       (!names_output.empty() && names_output.find(kModelField) == std::string::npos))) {
    throw std::runtime_error(
        std::string("With '--model all', '--output' and '--output-residue-names' "
                    "must hold ") +
        kModelField + ".");
  }
  const std::string& path = files.front();
  const structure::ReadStructure read = structure::read_structure(path);
  const std::vector<std::size_t> indices = structure::select_models(read.structure, model, path);
  // Every model is read before anything is written, so that a failure writes nothing.
  std::vector<std::pair<std::string, structure::ModelContacts>> written;
  for (const std::size_t index : indices) {
    // Keeps the model's name beside its contacts, since the write loop needs it to fill in the
    // output names.
    written.emplace_back(read.structure.models[index].name,
                         structure::model_contacts(read, index, path, contact_options));
  }
  // Turns the (copy name, chain) pairs around, grouping copy names under their chain so that each
  // repeated chain gets one note. Pairs (A~2, A) and (A~3, A) become A with the list A~2, A~3.
  std::map<std::string, std::vector<std::string>> copies;
  for (const auto& [name, chain] : read.split) copies[chain].push_back(name);
  for (const auto& [chain, names] : copies) {
    std::string listed;
    // The separator is chosen while listed is still without this name, so only later names get a
    // comma: 'A~2', then 'A~2', 'A~3'.
    for (const std::string& name : names) listed += (listed.empty() ? "'" : ", '") + name + "'";
    // Notes go to standard error so that they never mix with contacts written to standard output.
    std::cerr << "Note: chain '" << chain << "' repeats in structure file '" << path
              << "' (after TER or a new segment id); its copies are named " << listed << "."
              << std::endl;
  }
  // An exception from a write ends the loop, leaving later models unwritten.
  for (const auto& [name, contacts] : written) {
    write_text(with_model(output, name), contacts.contacts_text);
    // Here an empty name means the residue names were not asked for. Without this test, write_text
    // would print them to standard output.
    if (!names_output.empty()) {
      write_text(with_model(names_output, name), contacts.residue_names_text);
    }
  }
}
