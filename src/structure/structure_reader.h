// Reading structure files: PDB, PQR-like and mmCIF files, gzipped or not, into the structure
// library's model, with one kind of error (std::runtime_error with one sentence) for every
// failure.
//
// Force-field residue names of amino acids (HSD, CYX, GLNN, NTER patches, ...) are read as the
// standard amino acids, and ligands may repeat the number of a residue of their chain. Copies of
// one chain that repeat after TER are split into chains of their own, named by the chain id, "~"
// and the copy number (a blank id gives "~1", "~2", ...). read_model then keeps one model's
// residues the way scoring uses them, each with its place in its chain's sequence.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <utility>
#include <vector>

#include <gemmi/align.hpp>
#include <gemmi/cif.hpp>
#include <gemmi/mmcif.hpp>
#include <gemmi/model.hpp>
#include <gemmi/modify.hpp>
#include <gemmi/pdb.hpp>
#include <gemmi/polyheur.hpp>
#include <gemmi/resinfo.hpp>

#include "structure/structure_text.h"

namespace structure {

// A structure as read, with the chains split from repeated copies: split chain name -> the
// chain id in the file.
struct ReadStructure {
  gemmi::Structure structure;
  std::map<std::string, std::string> split;
};

// One residue of a model as scoring uses it.
struct ModelResidue {
  std::string chain;           // chain name as read (split copies renamed)
  std::int64_t number = 0;     // author residue number
  std::string insertion_code;  // empty when none
  std::string name;
  std::int64_t position = 0;   // place in the chain's sequence
  const gemmi::Residue* residue = nullptr;  // in the model that read_model returns
};

struct Model {
  gemmi::Structure structure;  // the one model, filtered
  std::vector<ModelResidue> residues;
};

namespace reader_detail {

// A model in which more than this share of the amino-acid residues that should have a side chain
// have none counts as incomplete (CA-only, backbone-only).
constexpr double kLargestShareWithoutSideChains = 0.5;
// Largest distance, in angstroms, of two atoms that bond one residue of a chain to the next.
constexpr double kLargestBond = 2.0;
// Largest distance of the CA atoms of two consecutive amino acids (a CA-only chain has no bonds).
constexpr double kLargestCaStep = 4.3;
// Largest difference of a coordinate read from the PDB columns and from the whitespace fields.
constexpr double kSameCoordinate = 5e-4;

inline bool is_main_chain_atom(const std::string& name) {
  return name == "N" || name == "CA" || name == "C" || name == "O" || name == "OXT";
}

inline bool is_water_name(std::string_view name) {
  return name == "HOH" || name == "WAT" || name == "DOD" || name == "H2O";
}

// Residue names that force fields give to standard amino acids in a protonation or bonding state.
inline const char* force_field_name(const std::string& name) {
  static const std::map<std::string, const char*> names = {
      {"HID", "HIS"}, {"HIE", "HIS"}, {"HIP", "HIS"},  {"HSD", "HIS"},  {"HSE", "HIS"},
      {"HSP", "HIS"}, {"CYX", "CYS"}, {"CYM", "CYS"},  {"ASH", "ASP"},  {"GLH", "GLU"},
      {"LYN", "LYS"}, {"PSER", "SEP"}, {"PTHR", "TPO"}, {"PTYR", "PTR"}, {"HMS", "HIC"},
  };
  const auto found = names.find(name);
  return found == names.end() ? nullptr : found->second;
}

// Residues that only carry the terminal atoms of the amino acid with the same number.
inline bool is_terminal_patch(std::string_view name) {
  return name == "NTER" || name == "CTER" || name == "CTE";
}

// Atoms of N-terminal acetyl and C-terminal amide or carboxyl patches within an amino acid.
inline bool is_patch_atom(const std::string& name) {
  static const std::set<std::string> atoms = {"CAY", "CY", "OY", "NT", "CAT", "OT1", "OT2", "OXT"};
  return atoms.count(name) != 0;
}

// The heavy atoms of each standard amino acid, in a fixed order of the acids.
inline const std::vector<std::pair<std::string, std::set<std::string>>>& amino_acid_atoms() {
  static const std::vector<std::pair<std::string, std::set<std::string>>> acids = [] {
    const std::pair<const char*, const char*> side_chains[] = {
        {"GLY", ""},
        {"ALA", "CB"},
        {"SER", "CB OG"},
        {"CYS", "CB SG"},
        {"VAL", "CB CG1 CG2"},
        {"THR", "CB OG1 CG2"},
        {"LEU", "CB CG CD1 CD2"},
        {"ILE", "CB CG1 CG2 CD1"},
        {"MET", "CB CG SD CE"},
        {"PRO", "CB CG CD"},
        {"PHE", "CB CG CD1 CD2 CE1 CE2 CZ"},
        {"TYR", "CB CG CD1 CD2 CE1 CE2 CZ OH"},
        {"TRP", "CB CG CD1 CD2 NE1 CE2 CE3 CZ2 CZ3 CH2"},
        {"HIS", "CB CG ND1 CD2 CE1 NE2"},
        {"ASP", "CB CG OD1 OD2"},
        {"ASN", "CB CG OD1 ND2"},
        {"GLU", "CB CG CD OE1 OE2"},
        {"GLN", "CB CG CD OE1 NE2"},
        {"LYS", "CB CG CD CE NZ"},
        {"ARG", "CB CG CD NE CZ NH1 NH2"},
    };
    std::vector<std::pair<std::string, std::set<std::string>>> result;
    for (const auto& [name, side_chain] : side_chains) {
      std::set<std::string> atoms = {"N", "CA", "C", "O"};
      for (const std::string_view atom : words_of(side_chain)) atoms.emplace(atom);
      result.emplace_back(name, std::move(atoms));
    }
    return result;
  }();
  return acids;
}

inline bool is_standard_amino_acid(const std::string& name) {
  for (const auto& acid : amino_acid_atoms()) {
    if (acid.first == name) return true;
  }
  return false;
}

inline bool is_hydrogen_name(std::string_view atom) {
  while (!atom.empty() && is_digit(atom.front())) atom.remove_prefix(1);
  return !atom.empty() && atom.front() == 'H';
}

inline bool is_known(const std::string& name) { return gemmi::find_tabulated_residue(name).found(); }

// True for a residue name known to be neither an amino acid nor a nucleotide.
inline bool is_ligand_name(const std::string& name) {
  const gemmi::ResidueInfo info = gemmi::find_tabulated_residue(name);
  return info.found() && !info.is_amino_acid() && !info.is_nucleic_acid();
}

inline bool is_amino_acid_name(const std::string& name) {
  const gemmi::ResidueInfo info = gemmi::find_tabulated_residue(name);
  return info.found() && info.is_amino_acid();
}

// The name a residue is read under: a force-field name of an amino acid becomes the standard
// name, and so does an unknown name whose residue holds exactly the heavy atoms of one standard
// amino acid (besides the atoms of terminal patches); any other name stays.
inline std::string residue_name(const std::string& name,
                                const std::vector<std::string_view>& atoms) {
  if (is_known(name)) return name;
  if (const char* standard = force_field_name(name)) return standard;
  if (name.size() == 4) {
    // N- and C-terminal forms: GLNN, PHEC, NALA, CPHE.
    const std::pair<std::string, char> forms[] = {{name.substr(0, 3), name[3]},
                                                  {name.substr(1), name[0]}};
    for (const auto& [base, end] : forms) {
      if (is_standard_amino_acid(base) && (end == 'N' || end == 'C')) return base;
    }
  }
  std::set<std::string> heavy;
  for (const std::string_view atom : atoms) {
    if (!is_hydrogen_name(atom)) heavy.emplace(atom);
  }
  if (heavy.count("N") && heavy.count("CA") && heavy.count("C")) {
    std::set<std::string> core;
    for (const std::string& atom : heavy) {
      if (!is_patch_atom(atom) && atom != "O") core.insert(atom);
    }
    const std::string* match = nullptr;
    int matches = 0;
    for (const auto& [acid, acid_atoms] : amino_acid_atoms()) {
      std::set<std::string> without_o = acid_atoms;
      without_o.erase("O");
      if (core == without_o) {
        match = &acid;
        ++matches;
      }
    }
    if (matches == 1) return *match;
  }
  return name;
}

// The fields of an atom record: atom, residue name, chain, number, insertion code, x, y, z; the
// names are views of the record's line.
struct AtomFields {
  std::string_view atom;
  std::string_view residue;
  std::string_view chain;
  std::int64_t number = 0;
  std::string_view insertion_code;
  double x = 0, y = 0, z = 0;

  auto residue_key() const { return std::tie(residue, chain, number, insertion_code); }
  auto place_key() const { return std::tie(chain, number, insertion_code); }
};

// The value of a coordinate column (eight characters) that is_padded_decimal accepts, as the C
// library reads it: past the column blanks, its digits as a whole number divided by the power of
// ten of its decimals. Both are exact doubles, so the one rounding of the division gives the
// correctly rounded value of the decimal.
inline double column_value(std::string_view column) {
  static constexpr double kPowersOfTen[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
  std::size_t i = 0;
  while (i < column.size() && is_column_blank(column[i])) ++i;
  const bool negative = i < column.size() && column[i] == '-';
  if (negative) ++i;
  std::int64_t digits = 0;
  std::size_t decimals = 0;
  bool point = false;
  for (; i < column.size(); ++i) {
    if (column[i] == '.') {
      point = true;
    } else if (is_digit(column[i])) {
      digits = digits * 10 + (column[i] - '0');
      if (point) ++decimals;
    } else {
      return 0;
    }
  }
  const double value = static_cast<double>(digits) / kPowersOfTen[decimals];
  return negative ? -value : value;
}

// The fields of an atom record read by the PDB columns, or nothing when the number and
// coordinates do not stand in their columns.
inline std::optional<AtomFields> pdb_atom_fields(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  if (line.size() < 54 || !is_padded_integer(line.substr(22, 4))) return std::nullopt;
  for (const std::size_t column : {30, 38, 46}) {
    if (!is_padded_decimal(line.substr(column, 8))) return std::nullopt;
  }
  AtomFields fields;
  fields.atom = strip(line.substr(12, 4));
  fields.residue = strip(line.substr(17, 3));
  fields.chain = strip(line.substr(20, 2));
  if (!integer_value(line.substr(22, 4), fields.number)) return std::nullopt;
  fields.insertion_code = strip(line.substr(26, 1));
  fields.x = column_value(line.substr(30, 8));
  fields.y = column_value(line.substr(38, 8));
  fields.z = column_value(line.substr(46, 8));
  return fields;
}

// The same fields of a PQR atom record, read by whitespace (record, serial, atom, residue name,
// an optional chain, number with an optional insertion code, x, y, z, charge and radius), or
// nothing when the line has other fields.
inline std::optional<AtomFields> pqr_atom_fields(std::string_view line) {
  const std::vector<std::string_view> fields = words_of(line);
  if ((fields.size() != 10 && fields.size() != 11) ||
      (fields[0] != "ATOM" && fields[0] != "HETATM") || fields[1].empty()) {
    return std::nullopt;
  }
  for (const char c : fields[1]) {
    if (!is_digit(c)) return std::nullopt;
  }
  if (fields[2].size() > 4 || fields[3].size() > 4) return std::nullopt;
  AtomFields result;
  result.atom = fields[2];
  result.residue = fields[3];
  result.chain = fields.size() == 11 ? fields[4] : std::string_view();
  if (result.chain.size() > 2) return std::nullopt;
  // The number, with an optional letter after it as the insertion code.
  std::string_view number = fields[fields.size() - 6];
  if (!number.empty() && std::isalpha(static_cast<unsigned char>(number.back())) &&
      static_cast<unsigned char>(number.back()) < 0x80) {
    result.insertion_code = number.substr(number.size() - 1);
    number.remove_suffix(1);
  }
  if (!is_padded_integer(number) || (!number.empty() && is_text_space(number.front()))) {
    return std::nullopt;
  }
  if (!integer_value(number, result.number)) return std::nullopt;
  double values[5];
  for (std::size_t i = 0; i < 5; ++i) {
    if (!real_value(fields[fields.size() - 5 + i], values[i])) return std::nullopt;
  }
  result.x = values[0];
  result.y = values[1];
  result.z = values[2];
  return result;
}

inline bool same_fields(const AtomFields& columns, const AtomFields& fields) {
  return columns.atom == fields.atom && columns.residue_key() == fields.residue_key() &&
         std::fabs(columns.x - fields.x) <= kSameCoordinate &&
         std::fabs(columns.y - fields.y) <= kSameCoordinate &&
         std::fabs(columns.z - fields.z) <= kSameCoordinate;
}

// The residue and atom names under which the atom records are read: residue names made standard
// by residue_name, and a terminal patch next to an amino acid with the same number merged into
// it, its OT1 and OT2 becoming O and OXT when the amino acid has none.
struct StandardNames {
  std::vector<std::string> residues;  // by residue, a residue being a run of one residue_key
  std::vector<std::pair<std::size_t, std::string_view>> atoms;  // by record: residue, atom name
};

inline StandardNames standard_residues(const std::vector<AtomFields>& records) {
  std::vector<std::pair<std::size_t, std::size_t>> groups;  // [first, end) of one residue
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (!groups.empty() && records[groups.back().first].residue_key() == records[i].residue_key()) {
      groups.back().second = i + 1;
    } else {
      groups.emplace_back(i, i + 1);
    }
  }
  StandardNames result;
  result.residues.resize(groups.size());
  std::vector<std::string_view> atoms;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    atoms.clear();
    for (std::size_t k = groups[g].first; k < groups[g].second; ++k) {
      atoms.push_back(records[k].atom);
    }
    result.residues[g] = residue_name(std::string(records[groups[g].first].residue), atoms);
  }
  result.atoms.reserve(records.size());
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const AtomFields& first = records[groups[g].first];
    std::size_t name = g;
    bool ot1_is_o = false;
    bool ot2_is_oxt = false;
    if (is_terminal_patch(first.residue)) {
      for (const std::ptrdiff_t n : {static_cast<std::ptrdiff_t>(g) - 1,
                                     static_cast<std::ptrdiff_t>(g) + 1}) {
        if (n < 0 || n >= static_cast<std::ptrdiff_t>(groups.size())) continue;
        const std::size_t other = static_cast<std::size_t>(n);
        if (records[groups[other].first].place_key() == first.place_key() &&
            is_amino_acid_name(result.residues[other])) {
          name = other;
          const auto has = [&](std::string_view atom) {
            for (std::size_t k = groups[other].first; k < groups[other].second; ++k) {
              if (records[k].atom == atom) return true;
            }
            return false;
          };
          ot1_is_o = !has("O");
          ot2_is_oxt = !has("OXT");
          break;
        }
      }
    }
    for (std::size_t k = groups[g].first; k < groups[g].second; ++k) {
      const std::string_view atom = records[k].atom;
      result.atoms.emplace_back(name, ot1_is_o && atom == "OT1"     ? std::string_view("O")
                                      : ot2_is_oxt && atom == "OT2" ? std::string_view("OXT")
                                                                    : atom);
    }
  }
  return result;
}

// The element of an atom of a PQR file, which has no element column: an ion is named like its
// residue (ZN, CA, NA), any other atom by the first letter of its name.
inline std::string element_of(std::string_view atom, std::string_view residue) {
  if (atom == residue && atom.size() <= 2) return std::string(atom);
  std::string_view name = atom;
  while (!name.empty() && is_digit(name.front())) name.remove_prefix(1);
  return std::string(name.substr(0, 1));
}

inline std::string line_number_text(std::size_t index) { return std::to_string(index + 1); }

// An atom record in PDB columns, as "%-6s%5d %-4s %-3s%2s%4d%1s   %8.3f%8.3f%8.3f%6.2f%6.2f
// %2s" writes it.
inline std::string pdb_atom_line(std::string_view record, std::int64_t serial,
                                 const std::string& atom, const std::string& residue,
                                 const std::string& chain, std::int64_t number,
                                 const std::string& code, double x, double y, double z,
                                 const std::string& element) {
  const auto left = [](std::string text, std::size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
  };
  const auto right = [](std::string text, std::size_t width) {
    if (text.size() < width) text.insert(0, width - text.size(), ' ');
    return text;
  };
  const auto fixed = [&right](double value, int decimals, std::size_t width) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return right(buffer, width);
  };
  return left(std::string(record), 6) + right(std::to_string(serial), 5) + " " + left(atom, 4) +
         " " + left(residue, 3) + right(chain, 2) + right(std::to_string(number), 4) +
         left(code, 1) + "   " + fixed(x, 3, 8) + fixed(y, 3, 8) + fixed(z, 3, 8) +
         fixed(1.0, 2, 6) + fixed(0.0, 2, 6) + "          " + right(element, 2) + "\n";
}

inline std::string structure_error(const std::string& path, const std::string& what) {
  return "structure file '" + path + "' " + what;
}

// The PDB text that the structure library reads for a PDB or PQR-like file.
//
// A PQR-like file (atom records of whitespace-separated fields, with a charge and radius for an
// occupancy and B-factor and no element) is read by its fields when a line does not fit the PDB
// columns or reads otherwise by them (a four-character atom or residue name shifts the columns),
// and written again as PDB atom records. In either layout, residue names are made standard by
// standard_residues. A line that fits neither layout is refused.
//
// The fields are read only while the file may still be PQR-like (every atom record so far reads
// by them) and for records that do not fit the PDB columns.
inline std::string pdb_records(const std::string& text, const std::string& path) {
  struct AtomLine {
    std::string_view line;
    std::size_t index;  // of the line in the text
  };
  std::vector<AtomLine> atoms;
  std::vector<AtomFields> columns;  // of every atom record that fits the PDB columns
  std::vector<AtomFields> fields;   // of every atom record while all read by the PQR fields
  std::optional<std::size_t> first_without_columns;  // the first atom record that fits no columns
  std::optional<std::size_t> first_without_fields;   // the first atom record without PQR fields
  bool any_differs = false;
  atoms.reserve(text.size() / 81);
  columns.reserve(text.size() / 81);
  std::size_t index = 0;
  for (std::size_t start = 0; start < text.size(); ++index) {
    const std::string_view line = line_at(text, start);
    start += line.size();
    if (!starts_with(line, "ATOM") && !starts_with(line, "HETATM")) continue;
    const std::optional<AtomFields> by_columns = pdb_atom_fields(line);
    std::optional<AtomFields> by_fields;
    if (!first_without_fields || !by_columns) by_fields = pqr_atom_fields(line);
    if (!by_columns && !by_fields) {
      throw std::runtime_error("line " + line_number_text(index) + " of structure file '" + path +
                               "' is neither a PDB nor a PQR atom record: " +
                               std::string(strip(line)));
    }
    if (!by_columns || (by_fields && !same_fields(*by_columns, *by_fields))) any_differs = true;
    if (!by_columns && !first_without_columns) first_without_columns = atoms.size();
    if (!by_fields && !first_without_fields) {
      first_without_fields = atoms.size();
      std::vector<AtomFields>().swap(fields);
    }
    if (!first_without_fields) fields.push_back(*by_fields);
    columns.push_back(by_columns ? *by_columns : AtomFields());
    atoms.push_back({line, index});
  }
  const bool pqr = !first_without_fields && any_differs;
  if (!pqr && first_without_columns) {
    throw std::runtime_error("line " + line_number_text(atoms[*first_without_columns].index) +
                             " of structure file '" + path +
                             "' fits only the fields of a PQR atom record and line " +
                             line_number_text(atoms[*first_without_fields].index) +
                             " only the columns of a PDB one");
  }
  const std::vector<AtomFields>& read = pqr ? fields : columns;
  const StandardNames names = standard_residues(read);

  // The text is copied as it stands up to each atom record written otherwise.
  std::string result;
  result.reserve(text.size() + text.size() / 8);
  std::size_t copied = 0;
  for (std::size_t k = 0; k < atoms.size(); ++k) {
    const std::string_view line = atoms[k].line;
    const AtomFields& f = read[k];
    const std::string& standard = names.residues[names.atoms[k].first];
    if (!pqr && standard == f.residue && names.atoms[k].second == f.atom) continue;
    std::string name = standard;
    const std::string atom(names.atoms[k].second);
    const std::size_t begin = static_cast<std::size_t>(line.data() - text.data());
    result.append(text, copied, begin - copied);
    copied = begin + line.size();
    if (pqr) {
      if (name.size() > 3) name = "UNL";  // an unknown ligand: the PDB columns hold three characters
      const std::vector<std::string_view> words = words_of(line);
      std::int64_t serial = 0;
      std::string written;
      const bool serial_fits = integer_value(words[1], serial);
      if (serial_fits) {
        written = pdb_atom_line(words[0], serial % 100000, atom.size() == 4 ? atom : " " + atom,
                                name, std::string(f.chain), f.number,
                                std::string(f.insertion_code), f.x, f.y, f.z,
                                element_of(atom, f.residue));
      }
      if (!serial_fits || written.size() != 79) {
        throw std::runtime_error("line " + line_number_text(atoms[k].index) +
                                 " of structure file '" + path +
                                 "' holds a number too large for a PDB atom record: " +
                                 std::string(strip(line)));
      }
      result += written;
    } else {
      std::string copy(line);
      if (name != f.residue) {
        std::string field = name;
        if (field.size() < 3) field.append(3 - field.size(), ' ');
        copy = std::string(slice(copy, 0, 17)) + field + std::string(slice(copy, 20, copy.size()));
      }
      if (atom != f.atom) {
        std::string field = " " + atom;
        if (field.size() < 4) field.append(4 - field.size(), ' ');
        copy = std::string(slice(copy, 0, 12)) + field + std::string(slice(copy, 16, copy.size()));
      }
      result += copy;
    }
  }
  result.append(text, copied, std::string::npos);
  return result;
}

// The PDB text with copies of a chain that repeat after TER given chain ids of their own, and a
// map from those ids to the names of the split chains.
//
// A residue met again after TER, or after a change of the segment id (columns 73 to 76) within
// its chain, starts a new copy of the chain. A residue met again otherwise is refused.
inline std::pair<std::string, std::map<std::string, std::string>> split_repeated_chains(
    std::string text, const std::string& path) {
  // The chains by the order in which their ids first appear, in any model, and what the current
  // model has shown of each.
  struct Chain {
    std::string id;
    bool in_model = false;     // has an atom record in the current model
    std::int64_t copy = 1;     // the copy that its atom records now belong to
    std::string segment;       // of its last atom record
    bool ter_since = false;    // TER or a new segment since its last residue
    bool repeated = false;     // has more than one copy in some model
  };
  std::vector<Chain> chains;
  std::map<std::string, std::size_t, std::less<>> chain_index;
  std::size_t chain = 0;  // the chain of the last atom record
  std::set<std::tuple<std::size_t, std::int64_t, std::string>> seen;  // chain, copy, residue
  // The chain and residue number with insertion code of the last residue, not after TER.
  std::optional<std::pair<std::size_t, std::string_view>> previous;
  // The residue name of the last atom record, and whether it is a water or ligand.
  std::optional<std::string_view> name;
  bool dropped = false;
  struct Assigned {
    std::size_t line;
    std::size_t chain;
    std::int64_t copy;
  };
  std::vector<Assigned> assigned;
  bool any_repeated = false;
  std::size_t index = 0;
  for (std::size_t start = 0; start < text.size(); ++index) {
    const std::string_view line = line_at(text, start);
    start += line.size();
    const std::string_view record = slice(line, 0, 6);
    if (record == "MODEL ") {
      for (Chain& c : chains) {
        c.in_model = false;
        c.ter_since = false;
      }
      seen.clear();
      previous.reset();
    } else if (record == "TER   " || rstrip(record) == "TER") {
      if (previous) chains[previous->first].ter_since = true;
      previous.reset();
    } else if (record == "ATOM  " || record == "HETATM") {
      const std::string_view id = strip(slice(line, 20, 22));
      const std::string_view residue = slice(line, 22, 27);
      if (chains.empty() || chains[chain].id != id) {
        const auto found = chain_index.find(id);
        if (found != chain_index.end()) {
          chain = found->second;
        } else {
          chain = chains.size();
          chains.emplace_back();
          chains.back().id = std::string(id);
          chain_index.emplace(id, chain);
        }
      }
      Chain& c = chains[chain];
      const std::string_view segment = slice(line, 72, 76);
      if (!c.in_model) {
        c.in_model = true;
        c.copy = 1;
        c.segment.assign(segment);
      } else if (c.segment != segment) {
        c.ter_since = true;
        c.segment.assign(segment);
      }
      if (const std::string_view n = strip(slice(line, 17, 20)); n != name) {
        name = n;
        dropped = is_water_name(n) || is_ligand_name(std::string(n));
      }
      if (dropped) {
        // Waters and ligands are often numbered anew, after TER or not; they are dropped in any
        // case.
        assigned.push_back({index, chain, c.copy});
        continue;
      }
      // A residue goes into seen at its first atom record: until the next residue or TER the copy
      // stays the same.
      if ((!previous || previous->first != chain || previous->second != residue) &&
          !seen.emplace(chain, c.copy, std::string(residue)).second) {
        if (!c.ter_since) {
          throw std::runtime_error(
              "residue " + std::string(strip(slice(residue, 0, 4))) +
              std::string(strip(slice(residue, 4, 5))) + " of chain '" + c.id +
              "' appears twice in structure file '" + path + "' without TER between");
        }
        ++c.copy;
        c.repeated = true;
        any_repeated = true;
        seen.emplace(chain, c.copy, std::string(residue));
      }
      c.ter_since = false;
      assigned.push_back({index, chain, c.copy});
      previous.emplace(chain, residue);
    }
  }
  if (!any_repeated) return {std::move(text), {}};
  // Every copy gets an unused two-character id for reading; the chains are renamed afterwards.
  const std::vector<std::string_view> lines = lines_with_breaks(text);
  const std::string first_characters = "~^";
  const std::string second_characters =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQR";
  std::size_t next_free = 0;  // index into the codes first x second
  std::map<std::string, std::string> names;
  std::map<std::pair<std::size_t, std::int64_t>, std::string> ids;
  std::map<std::size_t, const std::string*> new_ids;
  for (const Assigned& a : assigned) {
    if (!chains[a.chain].repeated) continue;
    auto id = ids.find({a.chain, a.copy});
    if (id == ids.end()) {
      std::string code;
      while (next_free < first_characters.size() * second_characters.size()) {
        const std::size_t n = next_free++;
        std::string candidate{first_characters[n / second_characters.size()],
                              second_characters[n % second_characters.size()]};
        if (!chain_index.count(candidate)) {
          code = candidate;
          break;
        }
      }
      if (code.empty()) {
        throw std::runtime_error("structure file '" + path + "' repeats its chains too often");
      }
      id = ids.emplace(std::make_pair(a.chain, a.copy), code).first;
      names[code] = chains[a.chain].id + "~" + std::to_string(a.copy);
    }
    new_ids[a.line] = &id->second;
  }
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto found = new_ids.find(i);
    if (found == new_ids.end()) {
      result.append(lines[i]);
    } else {
      result.append(slice(lines[i], 0, 20));
      result.append(*found->second);
      result.append(slice(lines[i], 22, lines[i].size()));
    }
  }
  return {result, names};
}

// The PDB text with the atom records cut after column 72.
inline std::string without_columns_73_to_80(const std::string& text) {
  std::string result;
  result.reserve(text.size());
  for (const std::string_view line : lines_with_breaks(text)) {
    const std::string_view record = slice(line, 0, 6);
    if (record == "ATOM  " || record == "HETATM" || record == "ANISOU" || record == "SIGATM" ||
        record == "SIGUIJ") {
      result.append(slice(line, 0, 72));
      result.push_back('\n');
    } else {
      result.append(line);
    }
  }
  return result;
}

inline std::string first_line(const std::exception& e) {
  const std::string what = e.what();
  const std::size_t end = what.find_first_of("\n\r");
  return what.substr(0, end);
}

// The text of a gzip stream of one or more members; zero bytes may follow a member.
inline std::string gunzip(const std::string& data, const std::string& path) {
  std::string result;
  // The last member's trailer gives its unzipped size (modulo 4 GiB): room for that at least,
  // so that the text is not grown piece by piece to up to twice its size.
  if (data.size() >= 18) {
    std::uint32_t size = 0;
    for (int i = 4; i >= 1; --i) size = (size << 8) | static_cast<unsigned char>(data[data.size() - i]);
    if (size <= (std::uint32_t{1} << 30)) result.reserve(size);
  }
  std::size_t offset = 0;
  while (offset < data.size()) {
    if (data.size() - offset < 2 || static_cast<unsigned char>(data[offset]) != 0x1f ||
        static_cast<unsigned char>(data[offset + 1]) != 0x8b) {
      throw std::runtime_error(structure_error(path, "is a damaged gzip file"));
    }
    z_stream stream{};
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) {
      throw std::runtime_error(structure_error(path, "is a damaged gzip file"));
    }
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + offset));
    stream.avail_in = static_cast<uInt>(data.size() - offset);
    char buffer[1 << 16];
    int status = Z_OK;
    while (status == Z_OK) {
      stream.next_out = reinterpret_cast<Bytef*>(buffer);
      stream.avail_out = sizeof buffer;
      status = inflate(&stream, Z_NO_FLUSH);
      result.append(buffer, sizeof buffer - stream.avail_out);
      if (status == Z_BUF_ERROR && stream.avail_in == 0) break;
    }
    const std::size_t used = data.size() - offset - stream.avail_in;
    inflateEnd(&stream);
    if (status != Z_STREAM_END) {
      const bool truncated = status == Z_BUF_ERROR || status == Z_OK;
      throw std::runtime_error(
          structure_error(path, truncated ? "is a truncated gzip file" : "is a damaged gzip file"));
    }
    offset += used;
    while (offset < data.size() && data[offset] == '\0') ++offset;
  }
  return result;
}

inline bool ascii_blank(char c) { return c == ' ' || (c >= 0x09 && c <= 0x0d); }

// Whether the text is a number as CIF writes one: a sign, digits with an optional point, an
// optional exponent and an optional standard uncertainty in parentheses ("-1.5e3", "24.5(2)").
inline bool is_cif_number(std::string_view text) {
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t from = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    return i - from;
  };
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t count = digits();
  if (i < text.size() && text[i] == '.') {
    ++i;
    count += digits();
  }
  if (count == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  if (i < text.size() && text[i] == '(') {
    ++i;
    if (digits() == 0 || i >= text.size() || text[i] != ')') return false;
    ++i;
  }
  return i == text.size();
}

// The atom sites of an mmCIF block with quoted numbers ('24.5', "1") written unquoted: in CIF a
// quoted number is the same value, which the structure library reads as a number only unquoted.
inline void unquote_atom_site_numbers(gemmi::cif::Block& block) {
  const auto unquote = [](std::string& value) {
    if (value.size() >= 2 && (value.front() == '\'' || value.front() == '"') &&
        value.back() == value.front() &&
        is_cif_number(std::string_view(value).substr(1, value.size() - 2))) {
      value = value.substr(1, value.size() - 2);
    }
  };
  for (gemmi::cif::Item& item : block.items) {
    if (item.type == gemmi::cif::ItemType::Loop && !item.loop.tags.empty() &&
        gemmi::istarts_with(item.loop.tags.front(), "_atom_site.")) {
      for (std::string& value : item.loop.values) unquote(value);
    } else if (item.type == gemmi::cif::ItemType::Pair &&
               gemmi::istarts_with(item.pair[0], "_atom_site.")) {
      unquote(item.pair[1]);
    }
  }
}

// Fails for an atom whose coordinates are not all known: '?' (unknown) or '.' (inapplicable) in
// an mmCIF file, which the structure library reads as no number.
inline void check_coordinates(const gemmi::Structure& structure, const std::string& path) {
  for (const gemmi::Model& model : structure.models) {
    for (const gemmi::Chain& chain : model.chains) {
      for (const gemmi::Residue& residue : chain.residues) {
        for (const gemmi::Atom& atom : residue.atoms) {
          if (std::isfinite(atom.pos.x) && std::isfinite(atom.pos.y) && std::isfinite(atom.pos.z)) {
            continue;
          }
          throw std::runtime_error(
              "atom " + atom.name + " of residue " + std::to_string(residue.seqid.num.value) +
              (residue.seqid.icode == ' ' ? std::string() : std::string(1, residue.seqid.icode)) +
              " of chain '" + chain.name + "' in structure file '" + path +
              "' has a coordinate that is no number ('?' or '.' for unknown)");
        }
      }
    }
  }
}

}  // namespace reader_detail

// The text of a structure file, unzipped when it is gzipped, one character per byte.
inline std::string read_text(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
      ::access(path.c_str(), R_OK) != 0) {
    throw std::runtime_error("could not open structure file '" + path + "'");
  }
  std::string data;
  // Room for the whole file at once: a text grown piece by piece would take up to twice its size.
  data.reserve(static_cast<std::size_t>(status.st_size));
  {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
      throw std::runtime_error("could not read structure file '" + path + "': " +
                               std::strerror(errno));
    }
    char buffer[1 << 16];
    std::size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) data.append(buffer, count);
    const bool failed = std::ferror(file);
    const int error = errno;
    std::fclose(file);
    if (failed) {
      throw std::runtime_error("could not read structure file '" + path + "': " +
                               std::strerror(error));
    }
  }
  if (data.size() >= 2 && static_cast<unsigned char>(data[0]) == 0x1f &&
      static_cast<unsigned char>(data[1]) == 0x8b) {
    data = reader_detail::gunzip(data, path);
  }
  bool blank = true;
  for (const char c : data) {
    if (!reader_detail::ascii_blank(c)) {
      blank = false;
      break;
    }
  }
  if (blank) throw std::runtime_error("structure file '" + path + "' is empty");
  if (data.find('\0') != std::string::npos) {
    throw std::runtime_error("structure file '" + path + "' is not a text file");
  }
  return data;
}

inline bool is_mmcif(const std::string& path, const std::string& text) {
  std::string lower;
  for (const char c : path) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  for (const char* ending : {".cif", ".cif.gz", ".mmcif", ".mmcif.gz"}) {
    const std::size_t n = std::strlen(ending);
    if (lower.size() >= n && lower.compare(lower.size() - n, n, ending) == 0) return true;
  }
  for (std::size_t start = 0; start < text.size();) {
    const std::string_view line = line_at(text, start);
    start += line.size();
    const std::string_view content = without_break(line);
    if (!strip(content).empty() && !starts_with(content, "#")) return starts_with(content, "data_");
  }
  return false;
}

// The structure of a PDB, PQR-like or mmCIF file (optionally gzipped), with repeated chains
// split; fails when it cannot be read or holds no atoms.
inline ReadStructure read_structure(const std::string& path) {
  using namespace reader_detail;
  std::string text = read_text(path);
  ReadStructure result;
  if (is_mmcif(path, text)) {
    try {
      gemmi::cif::Document document = is_ascii(text)
                                          ? gemmi::cif::read_string(text)
                                          : gemmi::cif::read_string(latin1_to_utf8(text));
      // The text is no longer needed while the structure is made.
      std::string().swap(text);
      unquote_atom_site_numbers(document.sole_block());
      result.structure = gemmi::make_structure_from_block(document.sole_block());
    } catch (const std::exception& e) {
      const std::string message = first_line(e);
      throw std::runtime_error("could not read structure file '" + path + "' as mmCIF: " +
                               (message.empty() ? "error" : message));
    }
  } else {
    auto [split_text, codes] = split_repeated_chains(pdb_records(text, path), path);
    std::string().swap(text);
    try {
      result.structure = is_ascii(split_text)
                             ? gemmi::read_pdb_string(split_text, "string")
                             : gemmi::read_pdb_string(latin1_to_utf8(split_text), "string");
    } catch (const std::exception& first) {
      // Old files carry other text (segment ids, serial numbers) where the element and charge
      // now stand; the element can be told from the atom name instead.
      try {
        result.structure =
            gemmi::read_pdb_string(latin1_to_utf8(without_columns_73_to_80(split_text)), "string");
      } catch (const std::exception&) {
        const std::string message = first_line(first);
        throw std::runtime_error("could not read structure file '" + path + "' as PDB: " +
                                 (message.empty() ? "error" : message));
      }
    }
    for (gemmi::Model& model : result.structure.models) {
      for (gemmi::Chain& chain : model.chains) {
        const auto found = codes.find(chain.name);
        if (found != codes.end()) chain.name = found->second;
      }
    }
    for (const auto& [code, name] : codes) result.split[name] = name.substr(0, name.rfind('~'));
  }
  reader_detail::check_coordinates(result.structure, path);
  bool any_atom = false;
  for (const gemmi::Model& model : result.structure.models) {
    for (const gemmi::Chain& chain : model.chains) {
      for (const gemmi::Residue& residue : chain.residues) {
        if (!residue.atoms.empty()) any_atom = true;
      }
    }
  }
  if (!any_atom) throw std::runtime_error("structure file '" + path + "' holds no atoms");
  return result;
}

// Indices of the models asked for: "first" (or empty) for the first, "all", or a model name.
inline std::vector<std::size_t> select_models(const gemmi::Structure& structure,
                                              const std::string& model, const std::string& path) {
  if (model.empty() || model == "first") return {0};
  std::vector<std::size_t> indices;
  if (model == "all") {
    for (std::size_t i = 0; i < structure.models.size(); ++i) indices.push_back(i);
    return indices;
  }
  std::string names;
  for (std::size_t i = 0; i < structure.models.size(); ++i) {
    if (structure.models[i].name == model) return {i};
    names += (i ? " " : "") + structure.models[i].name;
  }
  throw std::runtime_error("structure file '" + path + "' has no model " + model +
                           "; its models are " + names);
}

namespace reader_detail {

// An amino acid by its name, as read (force-field and terminal names already made standard): a
// name the structure library does not know is no amino acid, whatever its atoms.
inline bool is_amino_acid(const gemmi::Residue& residue) {
  return gemmi::find_tabulated_residue(residue.name).is_amino_acid();
}

inline double distance(const gemmi::Residue& a, const gemmi::Residue& b, const char* name_a,
                       const char* name_b) {
  const gemmi::Atom* atom_a = a.find_atom(name_a, '*');
  const gemmi::Atom* atom_b = b.find_atom(name_b, '*');
  return atom_a && atom_b ? atom_a->pos.dist(atom_b->pos) : std::numeric_limits<double>::infinity();
}

// True when the residue is bonded to the previous one along the chain.
inline bool follows(const gemmi::Residue& previous, const gemmi::Residue& residue) {
  return distance(previous, residue, "C", "N") <= kLargestBond ||
         distance(previous, residue, "O3'", "P") <= kLargestBond ||
         (previous.atoms.size() == 1 && residue.atoms.size() == 1 &&
          distance(previous, residue, "CA", "CA") <= kLargestCaStep);
}

// The place of each residue of a chain in its sequence: its label_seq_id when every residue has
// one, otherwise counted along the chain, one up for a bonded neighbour, and across a break by the
// difference of the author numbers (at least 2, so a break always leaves a gap).
inline std::vector<std::int64_t> sequence_positions(
    const std::vector<const gemmi::Residue*>& residues) {
  std::vector<std::int64_t> positions;
  std::set<std::int64_t> distinct;
  bool all_labelled = !residues.empty();
  for (const gemmi::Residue* residue : residues) {
    if (!residue->label_seq.has_value()) {
      all_labelled = false;
      break;
    }
    positions.push_back(residue->label_seq.value);
    distinct.insert(residue->label_seq.value);
  }
  if (all_labelled && distinct.size() == positions.size()) return positions;
  positions.clear();
  for (std::size_t i = 0; i < residues.size(); ++i) {
    if (i == 0) {
      positions.push_back(residues[i]->seqid.num.value);
      continue;
    }
    const gemmi::Residue& previous = *residues[i - 1];
    const std::int64_t step =
        follows(previous, *residues[i])
            ? 1
            : std::max<std::int64_t>(
                  2, std::int64_t{residues[i]->seqid.num.value} - previous.seqid.num.value);
    positions.push_back(positions.back() + step);
  }
  return positions;
}

inline std::string insertion_code_text(char icode) {
  return icode == ' ' || icode == '\0' ? std::string() : std::string(1, icode);
}

// What the structure library's setup_entities does (subchains, an entity for every subchain
// without one, duplicates of polymer entities merged), with the entity of a subchain and of a
// name found in maps: the library goes through every entity's subchains for each subchain, and a
// file with many ligands has as many subchains.
inline void setup_entities(gemmi::Structure& st) {
  gemmi::assign_subchains(st, false);
  std::map<std::string, std::size_t> by_subchain;  // the first entity that lists the subchain
  std::map<std::string, std::size_t> by_name;      // the first entity with the name
  for (std::size_t i = 0; i < st.entities.size(); ++i) {
    by_name.emplace(st.entities[i].name, i);
    for (const std::string& subchain : st.entities[i].subchains) by_subchain.emplace(subchain, i);
  }
  for (gemmi::Model& model : st.models) {
    for (gemmi::Chain& chain : model.chains) {
      for (gemmi::ResidueSpan& sub : chain.subchains()) {
        const std::string& subchain = sub.subchain_id();
        gemmi::Entity* entity = nullptr;
        if (!subchain.empty()) {
          const auto found = by_subchain.find(subchain);
          if (found != by_subchain.end()) entity = &st.entities[found->second];
        }
        if (entity == nullptr) {
          const gemmi::EntityType type = sub[0].entity_type;
          std::string name;
          if (type == gemmi::EntityType::Polymer) {
            name = chain.name;
          } else if (type == gemmi::EntityType::NonPolymer) {
            name = sub[0].name + "!";
          } else if (type == gemmi::EntityType::Water) {
            name = "water";
          }
          if (!name.empty()) {
            const auto [place, added] = by_name.emplace(name, st.entities.size());
            if (added) st.entities.emplace_back(name);
            entity = &st.entities[place->second];
            entity->entity_type = type;
            entity->subchains.push_back(subchain);
            if (!subchain.empty()) by_subchain.emplace(subchain, place->second);
          }
        }
        if (entity != nullptr && entity->entity_type == gemmi::EntityType::Polymer &&
            entity->polymer_type == gemmi::PolymerType::Unknown) {
          entity->polymer_type = gemmi::check_polymer_type(sub);
        }
      }
    }
  }
  gemmi::deduplicate_entities(st);
}

// Fails when a residue of the chain (by number, insertion code and name) appears twice, or a heavy
// atom (by name and alternative location) twice within a residue; before alternative
// conformations are removed, which would keep the first of each in silence. Hydrogens, which no
// score reads, are kept as the file gives them: files of an older naming repeat their names
// (1HH, 1HH, 2HH, 2HH for the four hydrogens of an arginine's NH1 and NH2).
inline void check_unique(const gemmi::Chain& chain, const std::string& path) {
  std::set<std::tuple<int, char, std::string>> seen;
  std::vector<std::pair<std::string_view, char>> atoms;  // of one residue, sorted
  for (const gemmi::Residue& residue : chain.residues) {
    const std::string where = "residue " + std::to_string(residue.seqid.num.value) +
                              insertion_code_text(residue.seqid.icode) + " of chain '" +
                              chain.name + "'";
    if (!seen.emplace(residue.seqid.num.value, residue.seqid.icode, residue.name).second) {
      throw std::runtime_error(where + " appears twice in structure file '" + path + "'");
    }
    atoms.clear();
    for (const gemmi::Atom& atom : residue.atoms) {
      if (!atom.is_hydrogen()) atoms.emplace_back(atom.name, atom.altloc);
    }
    std::sort(atoms.begin(), atoms.end());
    const auto twice = std::adjacent_find(atoms.begin(), atoms.end());
    if (twice != atoms.end()) {
      const char altloc = twice->second;
      throw std::runtime_error(
          "atom " + std::string(twice->first) +
          (altloc == '\0' || altloc == ' ' ? std::string()
                                           : " (alternative location " + std::string(1, altloc) + ")") +
          " of " + where + " appears twice in structure file '" + path + "'");
    }
  }
}

// Fails when the residues of a chain are listed against its direction: more of them are bonded by
// their own C to the N (or O3' to P) of the residue listed before them than the other way, at
// two places at least and for more than half of the neighbours listed in a row.
inline void check_direction(const std::vector<const gemmi::Residue*>& residues,
                            const std::string& chain, const std::string& path) {
  std::size_t along = 0;
  std::size_t against = 0;
  for (std::size_t i = 1; i < residues.size(); ++i) {
    if (follows(*residues[i - 1], *residues[i])) {
      ++along;
    } else if (follows(*residues[i], *residues[i - 1])) {
      ++against;
    }
  }
  // A chain listed backwards has most of its neighbours bonded the wrong way; a few accidental
  // bonds either way in a chain whose coordinates carry noise are no sign of it.
  if (against < 2 || against <= along || 2 * against <= residues.size() - 1) return;
  throw std::runtime_error("the residues of chain '" + chain + "' run backwards in structure file '" +
                           path + "': " + std::to_string(against) +
                           " of them are bonded to the start of the residue listed before them "
                           "and " + std::to_string(along) +
                           " to the one after; list the residues in the order of the chain");
}

}  // namespace reader_detail

// The residues of one model that scoring uses, chain by chain in file order: heavy atoms of
// polymer residues (the first alternative conformation), by default only the amino acids; fails
// when none is left or when most amino acids lack their side chain.
inline Model read_model(const gemmi::Structure& structure, std::size_t index,
                        const std::string& path, bool all_polymers = false,
                        bool accept_incomplete = false) {
  using namespace reader_detail;
  Model result;
  gemmi::Structure& st = result.structure;
  st = structure.empty_copy();
  st.models.push_back(structure.models.at(index));
  reader_detail::setup_entities(st);
  gemmi::assign_label_seq_id(st, false);
  gemmi::remove_ligands_and_waters(st);
  for (const gemmi::Chain& chain : st.models[0].chains) check_unique(chain, path);
  gemmi::remove_hydrogens(st);
  gemmi::remove_alternative_conformations(st);
  st.remove_empty_chains();
  for (const gemmi::Chain& chain : st.models[0].chains) {
    std::vector<const gemmi::Residue*> polymer;
    for (const gemmi::Residue& residue : chain.residues) {
      if (!residue.atoms.empty()) polymer.push_back(&residue);
    }
    check_direction(polymer, chain.name, path);
    const std::vector<std::int64_t> positions = sequence_positions(polymer);
    for (std::size_t i = 0; i < polymer.size(); ++i) {
      if (!all_polymers && !is_amino_acid(*polymer[i])) continue;
      ModelResidue residue;
      residue.chain = chain.name;
      residue.number = polymer[i]->seqid.num.value;
      residue.insertion_code = std::string(strip(insertion_code_text(polymer[i]->seqid.icode)));
      residue.name = polymer[i]->name;
      residue.position = positions[i];
      residue.residue = polymer[i];
      result.residues.push_back(std::move(residue));
    }
  }
  if (result.residues.empty()) {
    throw std::runtime_error("structure file '" + path + "' holds no " +
                             (all_polymers ? "polymer" : "amino-acid") + " residues");
  }
  if (!accept_incomplete) {
    std::size_t considered = 0;
    std::size_t missing = 0;
    for (const ModelResidue& r : result.residues) {
      if (r.name == "GLY" || !is_amino_acid(*r.residue)) continue;
      ++considered;
      bool side_chain = false;
      for (const gemmi::Atom& atom : r.residue->atoms) {
        if (!is_main_chain_atom(atom.name)) side_chain = true;
      }
      if (!side_chain) ++missing;
    }
    if (static_cast<double>(missing) > kLargestShareWithoutSideChains * static_cast<double>(considered)) {
      throw std::runtime_error(std::to_string(missing) + " of the " + std::to_string(considered) +
                               " amino-acid residues of structure file '" + path +
                               "' have no side-chain atoms (a CA-only or backbone-only model)");
    }
  }
  return result;
}

}  // namespace structure
