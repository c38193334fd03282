// The tables and the HTML report of a scoring run.
//
// The report is one self-contained file (styles inline, pictures as data: URLs of the SVG
// files) whose size does not grow with the number of structures beyond a bound: histograms of
// the final scores and z-scores, the first rows of the table (scores.tsv holds them all), how to
// read the scores, the details (residue profile and most hit residues) of the structures that
// score worst and best, the others' details being the files of their folders, and the first
// errors. Every text that comes from outside (file and chain names, error messages) is escaped.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "charts/histogram.h"
#include "io/json_text.h"
#include "structure/structure_scoring.h"

namespace structure {

// The row of one structure (one model of it) in the tables.
struct ScoreRow {
  std::string name;
  std::string file;
  std::string model;
  std::optional<std::vector<std::string>> chains;
  std::optional<std::int64_t> residues;
  std::optional<std::int64_t> contacts;
  std::optional<std::int64_t> bad_patterns;
  std::optional<double> final_score;
  std::optional<double> contacts_per_residue;
  std::optional<double> z_patterns;
  std::optional<double> z_packing;
  // The residue terms: each one's mean energy per residue, lower is more native-like.
  std::optional<double> pair_energy;
  std::optional<double> burial_energy;
  std::optional<double> orientation_energy;
  std::optional<double> typed_orientation_energy;
  std::optional<double> z_score;
  std::string network;
  std::optional<std::string> error;
  std::string folder;
  // Files of a scored structure.
  std::optional<std::string> residue_table;
  std::optional<std::string> profile;
  std::optional<std::string> structure;
};

// What the rows of a run were scored with: the network and calibration files as named, and the
// SHA-256 digests of their bytes, which tell runs with other networks or calibrations apart.
struct RunSource {
  std::string network;
  std::optional<std::string> calibration;
  std::string network_sha256;
  std::optional<std::string> calibration_sha256;
  std::string terms;  // the residue-terms file
  std::string terms_sha256;
};

namespace report_detail {

// A tab or line break in a file name or a message would break the row.
inline std::string cell_text(std::string text) {
  for (char& c : text) {
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  }
  return text;
}

template <typename T>
std::string optional_text(const std::optional<T>& value) {
  if (!value) return "";
  if constexpr (std::is_same_v<T, double>) {
    return shortest_real_text(*value);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return *value;
  } else {
    return std::to_string(*value);
  }
}

inline std::string joined(const std::optional<std::vector<std::string>>& values,
                          const std::string& separator) {
  std::string text;
  if (!values) return text;
  for (std::size_t i = 0; i < values->size(); ++i) text += (i ? separator : "") + (*values)[i];
  return text;
}

inline std::string json_optional_integer(const std::optional<std::int64_t>& value) {
  return value ? std::to_string(*value) : "null";
}

inline std::string json_optional_real(const std::optional<double>& value) {
  return value ? json_real(*value) : "null";
}

inline std::string json_optional_string(const std::optional<std::string>& value) {
  return value ? json_string(*value) : "null";
}

}  // namespace report_detail

inline const char* const kTableColumns[] = {
    "name",        "model",    "chains",  "residues", "contacts",
    "bad_patterns", "final_score", "contacts_per_residue", "z_patterns", "z_packing",
    "pair_energy", "burial_energy", "orientation_energy", "typed_orientation_energy",
    "z_score", "network", "error"};

// The table of all structures as tab-separated text with its header.
inline std::string scores_tsv_text(const std::vector<ScoreRow>& rows) {
  using namespace report_detail;
  std::string text;
  for (std::size_t i = 0; i < std::size(kTableColumns); ++i) {
    text += std::string(i ? "\t" : "") + kTableColumns[i];
  }
  text += "\n";
  for (const ScoreRow& row : rows) {
    const std::string cells[] = {row.name,
                                 row.model,
                                 joined(row.chains, ","),
                                 optional_text(row.residues),
                                 optional_text(row.contacts),
                                 optional_text(row.bad_patterns),
                                 optional_text(row.final_score),
                                 optional_text(row.contacts_per_residue),
                                 optional_text(row.z_patterns),
                                 optional_text(row.z_packing),
                                 optional_text(row.pair_energy),
                                 optional_text(row.burial_energy),
                                 optional_text(row.orientation_energy),
                                 optional_text(row.typed_orientation_energy),
                                 optional_text(row.z_score),
                                 row.network,
                                 optional_text(row.error)};
    for (std::size_t i = 0; i < std::size(cells); ++i) text += (i ? "\t" : "") + cell_text(cells[i]);
    text += "\n";
  }
  return text;
}

// The members of a structure's entry in scores.json, in order: each name and its value as JSON
// text.
using JsonMembers = std::vector<std::pair<std::string, std::string>>;

inline JsonMembers scores_json_members(const ScoreRow& row) {
  using namespace report_detail;
  JsonMembers fields = {
      {"name", json_string(row.name)},
      {"file", json_string(row.file)},
      {"model", json_string(row.model)},
      {"chains", "null"},
      {"residues", json_optional_integer(row.residues)},
      {"contacts", json_optional_integer(row.contacts)},
      {"bad_patterns", json_optional_integer(row.bad_patterns)},
      {"final_score", json_optional_real(row.final_score)},
      {"contacts_per_residue", json_optional_real(row.contacts_per_residue)},
      {"z_patterns", json_optional_real(row.z_patterns)},
      {"z_packing", json_optional_real(row.z_packing)},
      {"pair_energy", json_optional_real(row.pair_energy)},
      {"burial_energy", json_optional_real(row.burial_energy)},
      {"orientation_energy", json_optional_real(row.orientation_energy)},
      {"typed_orientation_energy", json_optional_real(row.typed_orientation_energy)},
      {"z_score", json_optional_real(row.z_score)},
      {"network", json_string(row.network)},
      {"error", json_optional_string(row.error)},
      {"folder", json_string(row.folder)},
  };
  if (row.chains) {
    if (row.chains->empty()) {
      fields[3].second = "[]";
    } else {
      std::string list = "[\n";
      for (std::size_t i = 0; i < row.chains->size(); ++i) {
        list += "        " + json_string((*row.chains)[i]) +
                (i + 1 < row.chains->size() ? ",\n" : "\n");
      }
      fields[3].second = list + "      ]";
    }
  }
  if (row.residue_table) fields.emplace_back("residue_table", json_string(*row.residue_table));
  if (row.profile) fields.emplace_back("profile", json_string(*row.profile));
  if (row.structure) fields.emplace_back("structure", json_string(*row.structure));
  return fields;
}

// scores.json is its head, then the entries of the structures, then its end.
inline std::string scores_json_head(const RunSource& source) {
  using namespace report_detail;
  return "{\n  \"network\": " + json_string(source.network) +
         ",\n  \"calibration\": " + json_optional_string(source.calibration) +
         ",\n  \"network_sha256\": " + json_string(source.network_sha256) +
         ",\n  \"calibration_sha256\": " + json_optional_string(source.calibration_sha256) +
         ",\n  \"terms\": " + json_string(source.terms) +
         ",\n  \"terms_sha256\": " + json_string(source.terms_sha256) +
         ",\n  \"structures\": ";
}

// The entry of one structure, after the head (first) or after the entry before it.
inline std::string scores_json_entry(const JsonMembers& members, bool first) {
  std::string text = first ? "[\n    {\n" : ",\n    {\n";
  for (std::size_t i = 0; i < members.size(); ++i) {
    text += "      " + json_string(members[i].first) + ": " + members[i].second +
            (i + 1 < members.size() ? ",\n" : "\n");
  }
  return text + "    }";
}

inline std::string scores_json_end(bool any_entry) { return any_entry ? "\n  ]\n}\n" : "[]\n}\n"; }

// The table as JSON with what the run was scored with, two spaces per level.
inline std::string scores_json_text(const std::vector<ScoreRow>& rows, const RunSource& source) {
  std::string text = scores_json_head(source);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    text += scores_json_entry(scores_json_members(rows[r]), r == 0);
  }
  return text + scores_json_end(!rows.empty());
}

// The row of an entry of scores.json, from its members as json_object_members gives them; members
// it does not know are left out. Fails when a member has a value of another kind.
inline ScoreRow score_row_from_json(
    const std::vector<std::pair<std::string, std::string_view>>& members) {
  ScoreRow row;
  for (const auto& [name, text] : members) {
    const JsonValue value = read_json(text);
    const bool null = value.kind == JsonValue::Kind::kNull;
    const auto string = [&]() {
      if (value.kind != JsonValue::Kind::kText) throw std::runtime_error("'" + name + "' is no text");
      return value.text;
    };
    const auto number = [&]() {
      if (value.kind != JsonValue::Kind::kNumber) {
        throw std::runtime_error("'" + name + "' is no number");
      }
      return value.number;
    };
    const auto integer = [&]() { return static_cast<std::int64_t>(number()); };
    if (name == "name") {
      row.name = string();
    } else if (name == "file") {
      row.file = string();
    } else if (name == "model") {
      row.model = string();
    } else if (name == "chains") {
      if (null) continue;
      if (value.kind != JsonValue::Kind::kArray) throw std::runtime_error("'chains' is no list");
      row.chains.emplace();
      for (const JsonValue& chain : value.items) {
        if (chain.kind != JsonValue::Kind::kText) throw std::runtime_error("a chain is no text");
        row.chains->push_back(chain.text);
      }
    } else if (name == "residues") {
      if (!null) row.residues = integer();
    } else if (name == "contacts") {
      if (!null) row.contacts = integer();
    } else if (name == "bad_patterns") {
      if (!null) row.bad_patterns = integer();
    } else if (name == "final_score") {
      if (!null) row.final_score = number();
    } else if (name == "contacts_per_residue") {
      if (!null) row.contacts_per_residue = number();
    } else if (name == "z_patterns") {
      if (!null) row.z_patterns = number();
    } else if (name == "z_packing") {
      if (!null) row.z_packing = number();
    } else if (name == "pair_energy") {
      if (!null) row.pair_energy = number();
    } else if (name == "burial_energy") {
      if (!null) row.burial_energy = number();
    } else if (name == "orientation_energy") {
      if (!null) row.orientation_energy = number();
    } else if (name == "typed_orientation_energy") {
      if (!null) row.typed_orientation_energy = number();
    } else if (name == "z_score") {
      if (!null) row.z_score = number();
    } else if (name == "network") {
      row.network = string();
    } else if (name == "error") {
      if (!null) row.error = string();
    } else if (name == "folder") {
      row.folder = string();
    } else if (name == "residue_table") {
      row.residue_table = string();
    } else if (name == "profile") {
      row.profile = string();
    } else if (name == "structure") {
      row.structure = string();
    }
  }
  return row;
}

namespace report_detail {

inline std::string escape(const std::string& text) {
  std::string result;
  for (const char c : text) {
    switch (c) {
      case '&': result += "&amp;"; break;
      case '<': result += "&lt;"; break;
      case '>': result += "&gt;"; break;
      case '"': result += "&quot;"; break;
      case '\'': result += "&#x27;"; break;
      default: result.push_back(c);
    }
  }
  return result;
}

inline std::string base64(const std::string& data) {
  static const char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string result;
  result.reserve((data.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < data.size(); i += 3) {
    const std::uint32_t a = static_cast<unsigned char>(data[i]);
    const std::uint32_t b = i + 1 < data.size() ? static_cast<unsigned char>(data[i + 1]) : 0;
    const std::uint32_t c = i + 2 < data.size() ? static_cast<unsigned char>(data[i + 2]) : 0;
    const std::uint32_t triple = (a << 16) | (b << 8) | c;
    result.push_back(kDigits[(triple >> 18) & 63]);
    result.push_back(kDigits[(triple >> 12) & 63]);
    result.push_back(i + 1 < data.size() ? kDigits[(triple >> 6) & 63] : '=');
    result.push_back(i + 2 < data.size() ? kDigits[triple & 63] : '=');
  }
  return result;
}

// A relative path as a URL path: every byte but letters, digits, "-", ".", "_", "~" and "/"
// percent-encoded, so that a name with "#", "?" or "%" still links to its file.
inline std::string url_path(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string result;
  for (const char c : path) {
    const unsigned char u = static_cast<unsigned char>(c);
    if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
        c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      result.push_back(c);
    } else {
      result += {'%', kHex[u >> 4], kHex[u & 15]};
    }
  }
  return result;
}

inline std::string cell(const std::string& text, bool number = false) {
  return (number ? "<td class=\"number\">" : "<td>") + escape(text) + "</td>";
}

inline const char kStyle[] = R"(
body { font-family: sans-serif; margin: 2em; max-width: 70em; color: #222; }
table { border-collapse: collapse; margin: 1em 0; }
th, td { border: 1px solid #bbb; padding: 0.25em 0.6em; text-align: left; }
td.number { text-align: right; font-variant-numeric: tabular-nums; }
tr.failed td { background: #fde8e8; }
img.profile { max-width: 100%; border: 1px solid #ddd; }
section { margin-top: 2em; }
section.distribution figure { display: inline-block; margin: 0 2em 0 0; }
p.note { color: #555; }
)";

inline const char kReading[] = R"(
<p>Each contact of a structure is one pattern: the 7 &times; 7 neighbourhood of a residue-residue
contact along the two chains. The network scores every pattern; a pattern scored below the
threshold looks more like the mutated patterns the network was taught to reject than like those
of real structures, and is a <em>bad pattern</em>.</p>
<ul>
<li><strong>final score</strong>: the percentage of patterns that are not bad. Native structures
of good quality score high; decoys with errors in their contacts score lower. A contact that is
missing costs nothing here: a chain pulled out of its fold keeps good patterns.</li>
<li><strong>z-score</strong>: the score to rank structures and models by, from three residue
terms learned from the backbones of native protein chains: <em>pair</em> (how natives place the
beta carbons of two residues of these types at this distance), <em>burial</em> (how many
neighbours residues of this type have in natives) and <em>orientation</em> (how natives arrange
the backbones of residues near each other). The columns give each term's mean energy per residue
(lower is more native-like); the z-score turns their weighted sum around and gives it in spreads
of native chains of the same size above their mean. Around 0 is usual for a native structure;
clearly below 0 is suspect, and of several models of one protein the one with the highest
z-score is the best by this measure. <em>z-patterns</em> and <em>z-packing</em> measure the final
score and the contacts per residue against natives, from the network's calibration (empty when
the network has none); they do not enter the z-score.</li>
<li><strong>residue score</strong>: from 0 to 100, high is good: how native-like the residue's
surroundings are by the same terms, smoothed along the chain and over its neighbours in space and
read against native residues (50 is the lowest quarter of native residues). The residue profile
draws it as one bar per residue along each chain, residues scoring below 50 in red; the structure
copy holds it in its B-factor column, for colouring in a molecular viewer, and an mmCIF copy also
as the quality metric <code>residue_score</code> (<code>_ma_qa_metric_local</code>), beside the
final score and the z-score of the model. The residue table
(<code>residues.tsv</code>) also gives each residue's contacts, its hits (the bad patterns it
sits around) and its hits per contact.</li>
</ul>
<p class="note">What the scores cannot see: side chains (the terms read N, CA and C and place
the beta carbon from them), bond geometry, clashes of atoms, ligands and nucleic acids.</p>
)";

inline std::string file_text(const std::string& path) {
  std::ifstream input(path, std::ios::binary);
  if (!input.is_open()) throw std::runtime_error("Could not open file '" + path + "' for reading.");
  return std::string((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
}

// The picture without its <title> elements: the bars' titles show as tooltips where the picture is
// opened itself, never in a picture that a page shows as an image.
inline std::string without_titles(const std::string& svg) {
  std::string result;
  result.reserve(svg.size());
  std::size_t start = 0;
  while (true) {
    const std::size_t open = svg.find("<title>", start);
    const std::size_t close =
        open == std::string::npos ? std::string::npos : svg.find("</title>", open);
    if (close == std::string::npos) break;
    result.append(svg, start, open - start);
    start = close + std::string_view("</title>").size();
  }
  result.append(svg, start, std::string::npos);
  return result;
}

// The rows of a residue table (residues.tsv) as residue_table_text writes it, its columns found
// by their names; the author descriptor is left empty.
inline std::vector<ResidueRow> read_residue_table(const std::string& path) {
  const std::string text = file_text(path);
  const std::runtime_error malformed("'" + path + "' is not a residue table");
  std::vector<std::vector<std::string>> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) throw malformed;
    std::vector<std::string> cells;
    std::size_t from = start;
    while (true) {
      const std::size_t tab = text.find('\t', from);
      if (tab == std::string::npos || tab > end) {
        cells.push_back(text.substr(from, end - from));
        break;
      }
      cells.push_back(text.substr(from, tab - from));
      from = tab + 1;
    }
    lines.push_back(std::move(cells));
    start = end + 1;
  }
  if (lines.empty()) throw malformed;
  const auto column = [&](const char* name) {
    const auto found = std::find(lines[0].begin(), lines[0].end(), name);
    if (found == lines[0].end()) throw malformed;
    return static_cast<std::size_t>(found - lines[0].begin());
  };
  const std::size_t chain = column("chain"), number = column("number"),
                    insertion_code = column("insertion_code"), name = column("name"),
                    contacts = column("contacts"), hits = column("hits"),
                    hits_per_contact = column("hits_per_contact"), score = column("score");
  const auto integer = [&](const std::string& cell) {
    char* end = nullptr;
    const long long value = std::strtoll(cell.c_str(), &end, 10);
    if (cell.empty() || *end != '\0') throw malformed;
    return static_cast<std::int64_t>(value);
  };
  const auto real = [&](const std::string& cell) {
    char* end = nullptr;
    const double value = std::strtod(cell.c_str(), &end);
    if (cell.empty() || *end != '\0') throw malformed;
    return value;
  };
  std::vector<ResidueRow> rows;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string>& cells = lines[i];
    if (cells.size() != lines[0].size()) throw malformed;
    ResidueRow r;
    r.chain = cells[chain];
    r.number = integer(cells[number]);
    r.insertion_code = cells[insertion_code];
    r.name = cells[name];
    r.contacts = integer(cells[contacts]);
    r.hits = integer(cells[hits]);
    r.hits_per_contact = real(cells[hits_per_contact]);
    r.score = real(cells[score]);
    rows.push_back(std::move(r));
  }
  return rows;
}

}  // namespace report_detail

// Residues with hits shown in a structure's details, most hits per contact first.
constexpr std::size_t kTopResidues = 10;
// Scored structures whose details the report shows: those that score worst, and then those
// that score best among the others.
constexpr std::size_t kDetailedStructures = 50;
constexpr std::size_t kDetailedBestStructures = 10;
// Rows of the table that the report shows (the first ones); scores.tsv holds them all.
constexpr std::size_t kReportTableRows = 1000;
// Structures that could not be scored whose errors the report repeats below the table (the
// first ones).
constexpr std::size_t kReportErrors = 100;

// The residues of a table with hits and the lowest residue scores (then the most hits), at most
// kTopResidues, in table order among equals.
inline std::vector<ResidueRow> top_residues(const std::vector<ResidueRow>& residues) {
  std::vector<ResidueRow> hit;
  for (const ResidueRow& r : residues) {
    if (r.hits != 0) hit.push_back(r);
  }
  std::stable_sort(hit.begin(), hit.end(), [](const ResidueRow& a, const ResidueRow& b) {
    if (a.score != b.score) return a.score < b.score;
    return a.hits > b.hits;
  });
  if (hit.size() > kTopResidues) hit.resize(kTopResidues);
  return hit;
}

namespace report_detail {

// The details of a scored structure, read from the files of its folder: its profile (without the
// bars' titles) embedded while the pictures embedded so far (picture_bytes, updated) stay within
// kPictureBudget, and named as its file after that; its residues with hits and the lowest
// residue scores; links to its files.
inline std::string structure_section(const ScoreRow& row, std::size_t& picture_bytes) {
  constexpr std::size_t kPictureBudget = 8 << 20;
  const std::string name = escape(row.name);
  std::string text = "<section class=\"structure\">\n<h2>" + name + "</h2>\n";
  const std::string picture = base64(without_titles(file_text(*row.profile)));
  if (picture_bytes + picture.size() <= kPictureBudget) {
    picture_bytes += picture.size();
    text += "<img class=\"profile\" alt=\"Residue profile of " + name +
            "\" src=\"data:image/svg+xml;base64," + picture + "\">\n";
  } else {
    text += "<p class=\"note\">The residue profile is the file <code>" +
            escape(*row.profile) + "</code> (the report holds no more pictures).</p>\n";
  }
  const std::vector<ResidueRow> top = top_residues(read_residue_table(*row.residue_table));
  if (top.empty()) {
    text += "<p>No residue sits around a bad pattern.</p>\n";
  } else {
    text += "<p>Residues with hits and the lowest residue scores:</p>\n";
    text += "<table><tr><th>chain</th><th>residue</th><th>name</th><th>contacts</th>"
            "<th>hits</th><th>hits per contact</th><th>residue score</th></tr>\n";
    for (const ResidueRow& r : top) {
      text += "<tr>" + cell(r.chain) + cell(std::to_string(r.number) + r.insertion_code) +
              cell(r.name) + cell(std::to_string(r.contacts), true) +
              cell(std::to_string(r.hits), true) + cell(shortest_real_text(r.hits_per_contact), true) +
              cell(shortest_real_text(r.score), true) + "</tr>\n";
    }
    text += "</table>\n";
  }
  // The folder as seen from the report's own folder: its last two parts (structures/NAME).
  std::size_t slash = row.folder.find_last_of('/');
  if (slash != std::string::npos && slash > 0) slash = row.folder.find_last_of('/', slash - 1);
  const std::string folder = slash == std::string::npos ? row.folder : row.folder.substr(slash + 1);
  const auto link = [&folder](const std::string& path) {
    const std::string name = path.substr(path.find_last_of('/') + 1);
    return "<a href=\"" + escape(url_path(folder + "/" + name)) + "\">" + escape(name) + "</a>";
  };
  text += "<p class=\"note\">Files in <code>" + escape(folder) + "/</code>: " +
          link(*row.residue_table) + ", " + link(*row.structure) +
          " (the structure with residue scores as B-factors), " + link(*row.profile) +
          "</p>\n</section>\n";
  return text;
}

inline std::string table_row(const ScoreRow& row) {
  return std::string(row.error ? "<tr class=\"failed\">" : "<tr>") + cell(row.name) +
         cell(row.model) + cell(joined(row.chains, ", ")) +
         cell(optional_text(row.residues), true) + cell(optional_text(row.contacts), true) +
         cell(optional_text(row.bad_patterns), true) + cell(optional_text(row.final_score), true) +
         cell(optional_text(row.contacts_per_residue), true) +
         cell(optional_text(row.z_patterns), true) + cell(optional_text(row.z_packing), true) +
         cell(optional_text(row.pair_energy), true) + cell(optional_text(row.burial_energy), true) +
         cell(optional_text(row.orientation_energy), true) +
         cell(optional_text(row.typed_orientation_energy), true) + cell(optional_text(row.z_score), true) +
         cell(optional_text(row.error)) + "</tr>\n";
}

inline std::string histogram_figure(const chart::Histogram& histogram, const std::string& title,
                                    const std::string& x_title) {
  std::ostringstream svg;
  chart::histogram_svg(histogram, x_title, 560, 220).write(svg);
  return "<figure>\n" + svg.str() + "<figcaption>" + escape(title) + "</figcaption>\n</figure>\n";
}

// A row kept as one of the worst or best: its ranking key (lower is worse, or better for the
// best) and its place in the table, which decides among equal keys.
struct RankedRow {
  double key;
  std::size_t index;
  ScoreRow row;
};

inline bool ranks_before(const RankedRow& a, const RankedRow& b) {
  return a.key != b.key ? a.key < b.key : a.index < b.index;
}

// Keeps the `most` rows of lowest key among those offered, as a heap with the highest on top.
inline void keep_lowest(std::vector<RankedRow>& kept, std::size_t most, RankedRow offered) {
  if (kept.size() == most) {
    if (!ranks_before(offered, kept.front())) return;
    std::pop_heap(kept.begin(), kept.end(), ranks_before);
    kept.pop_back();
  }
  kept.push_back(std::move(offered));
  std::push_heap(kept.begin(), kept.end(), ranks_before);
}

}  // namespace report_detail

// The HTML report of a run, built from its rows one at a time in table order, in memory that does
// not grow with the rows but for two numbers each: the counts, the distributions of the final
// scores and z-scores as histograms, the first kReportTableRows rows of the table, the details of
// the worst and the best structures, and the errors of the first structures that could not be
// scored. score-structures and merge-scores both write their reports with it.
class ScoreReport {
 public:
  explicit ScoreReport(RunSource source) : source_(std::move(source)) {}

  void add(const ScoreRow& row) {
    using namespace report_detail;
    const std::size_t index = rows_++;
    if (index < kReportTableRows) table_ += table_row(row);
    if (row.error) {
      if (failed_++ < kReportErrors) errors_.emplace_back(row.name, *row.error);
      return;
    }
    if (row.final_score) final_scores_.push_back(*row.final_score);
    if (row.z_score) z_scores_.push_back(*row.z_score);
    if (!row.profile || !row.final_score) return;
    // By z-score when the network is calibrated, else by final score.
    const double key = row.z_score ? *row.z_score : *row.final_score;
    ++detailed_candidates_;
    keep_lowest(worst_, kDetailedStructures, {key, index, row});
    keep_lowest(best_, kDetailedStructures + kDetailedBestStructures, {-key, index, row});
  }

  std::string text() const {
    using namespace report_detail;
    const std::size_t scored = rows_ - failed_;
    std::string summary = std::to_string(scored) + (scored == 1 ? " structure" : " structures") +
                          " scored";
    if (failed_) summary += ", " + std::to_string(failed_) + " could not be scored";

    std::string text = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<title>cpann scores</title>\n<style>" +
                       std::string(kStyle) + "</style>\n</head>\n<body>\n<h1>cpann scores</h1>\n";
    text += "<p>" + escape(summary) + " with the network <code>" + escape(source_.network) +
            "</code>" +
            (source_.calibration
                 ? " and its calibration <code>" + escape(*source_.calibration) + "</code>"
                 : std::string(" (no calibration: no z-patterns or z-packing)")) +
            ", and the residue terms <code>" + escape(source_.terms) + "</code>.</p>\n";
    if (!final_scores_.empty()) {
      text += "<section class=\"distribution\">\n<h2>Distribution of the scores</h2>\n";
      text += histogram_figure(chart::fixed_histogram(final_scores_, 0, 100, 20),
                               "Final scores of the " + std::to_string(final_scores_.size()) +
                                   " scored structures",
                               "final score (%)");
      if (!z_scores_.empty()) {
        text += histogram_figure(chart::round_histogram(z_scores_, 30),
                                 "z-scores of the " + std::to_string(z_scores_.size()) +
                                     " scored structures",
                                 "z-score");
      }
      text += "</section>\n";
    }
    const std::size_t shown = std::min(rows_, kReportTableRows);
    const std::string tables = "<a href=\"scores.tsv\">scores.tsv</a> and "
                               "<a href=\"scores.json\">scores.json</a>";
    text += shown == rows_
                ? "<p class=\"note\">The table shows all " + std::to_string(rows_) +
                      (rows_ == 1 ? " row" : " rows") + "; they are in " + tables + " too.</p>\n"
                : "<p class=\"note\">The table shows the first " + std::to_string(shown) + " of " +
                      std::to_string(rows_) + " rows; every row is in " + tables + ".</p>\n";
    text += "<table id=\"scores\">\n<tr><th>structure</th><th>model</th><th>chains</th>"
            "<th>residues</th><th>contacts</th><th>bad patterns</th><th>final score (%)</th>"
            "<th>contacts per residue</th><th>z-patterns</th><th>z-packing</th>"
            "<th>pair energy</th><th>burial energy</th><th>orientation energy</th>"
            "<th>typed orientation energy</th><th>z-score</th>"
            "<th>error</th></tr>\n";
    text += table_;
    text += "</table>\n<h2>How to read the scores</h2>\n" + std::string(kReading) + "\n";

    // The worst structures, the lowest first; then the best among the others, the highest first.
    std::vector<RankedRow> worst = worst_;
    std::sort(worst.begin(), worst.end(), ranks_before);
    std::vector<RankedRow> best;
    for (const RankedRow& candidate : best_) {
      const bool in_worst =
          std::any_of(worst.begin(), worst.end(),
                      [&candidate](const RankedRow& w) { return w.index == candidate.index; });
      if (!in_worst) best.push_back(candidate);
    }
    std::sort(best.begin(), best.end(), ranks_before);
    if (best.size() > kDetailedBestStructures) best.resize(kDetailedBestStructures);
    const std::size_t others = detailed_candidates_ - worst.size() - best.size();
    if (others > 0) {
      text += "<p class=\"note\">The details of the " + std::to_string(worst.size()) +
              " structures that score worst follow, the lowest first, then those of the " +
              std::to_string(best.size()) +
              " that score best, the highest first; those of the other " +
              std::to_string(others) + " are the files of their folders.</p>\n";
    }
    std::size_t picture_bytes = 0;
    for (const RankedRow& ranked : worst) text += structure_section(ranked.row, picture_bytes);
    if (!best.empty()) text += "<h2>The structures that score best</h2>\n";
    for (const RankedRow& ranked : best) text += structure_section(ranked.row, picture_bytes);
    for (const auto& [name, error] : errors_) {
      text += "<section class=\"structure\">\n<h2>" + escape(name) +
              "</h2>\n<p class=\"error\">Not scored: " + escape(error) + "</p>\n</section>\n";
    }
    if (failed_ > errors_.size()) {
      text += "<p class=\"note\">The errors of the other " +
              std::to_string(failed_ - errors_.size()) +
              " structures that could not be scored are in their rows of scores.tsv.</p>\n";
    }
    return text + "</body>\n</html>\n";
  }

 private:
  RunSource source_;
  std::size_t rows_ = 0;
  std::size_t failed_ = 0;
  std::size_t detailed_candidates_ = 0;
  std::string table_;
  std::vector<double> final_scores_;
  std::vector<double> z_scores_;
  std::vector<report_detail::RankedRow> worst_;
  std::vector<report_detail::RankedRow> best_;
  std::vector<std::pair<std::string, std::string>> errors_;
};

}  // namespace structure
