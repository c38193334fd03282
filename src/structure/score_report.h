// The tables and the HTML report of a scoring run.
//
// The report is one self-contained file (styles and its sort script inline, pictures as data: URLs
// of the SVG files) whose size does not grow with the number of structures beyond a bound: the
// ranking table (the best and the worst rows by the ranking column; scores.tsv holds them all),
// histograms of the final scores and z-scores, how to
// read the scores, the details (residue profile and most hit residues) of the structures that
// score worst and best, the others' details being the files of their folders, and the first
// errors. Every text that comes from outside (file and chain names, error messages) is escaped.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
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

// A column of the table: its name in scores.tsv, its title in the report, whether the report
// shows it without unfolding the other columns, its cell text, and its value where it holds a
// number (nullptr for a column of text).
struct ScoreColumn {
  const char* name;
  const char* title;
  bool shown_first;
  std::string (*text)(const ScoreRow&);
  std::optional<double> (*number)(const ScoreRow&);
};

namespace report_detail {

template <typename T>
std::optional<double> optional_number(const std::optional<T>& value) {
  if (!value) return std::nullopt;
  return static_cast<double>(*value);
}

}  // namespace report_detail

// The columns of scores.tsv in order, rank left out (it comes last); the report lays out its
// columns from this list, all but network.
inline const ScoreColumn kScoreColumns[] = {
    {"name", "structure", true, [](const ScoreRow& r) { return r.name; }, nullptr},
    {"model", "model", true, [](const ScoreRow& r) { return r.model; }, nullptr},
    {"chains", "chains", false,
     [](const ScoreRow& r) { return report_detail::joined(r.chains, ","); }, nullptr},
    {"residues", "residues", true,
     [](const ScoreRow& r) { return report_detail::optional_text(r.residues); },
     [](const ScoreRow& r) { return report_detail::optional_number(r.residues); }},
    {"contacts", "contacts", false,
     [](const ScoreRow& r) { return report_detail::optional_text(r.contacts); },
     [](const ScoreRow& r) { return report_detail::optional_number(r.contacts); }},
    {"bad_patterns", "bad patterns", false,
     [](const ScoreRow& r) { return report_detail::optional_text(r.bad_patterns); },
     [](const ScoreRow& r) { return report_detail::optional_number(r.bad_patterns); }},
    {"final_score", "final score (%)", true,
     [](const ScoreRow& r) { return report_detail::optional_text(r.final_score); },
     [](const ScoreRow& r) { return r.final_score; }},
    {"contacts_per_residue", "contacts per residue", false,
     [](const ScoreRow& r) { return report_detail::optional_text(r.contacts_per_residue); },
     [](const ScoreRow& r) { return r.contacts_per_residue; }},
    {"z_patterns", "z-patterns", false,
     [](const ScoreRow& r) { return report_detail::optional_text(r.z_patterns); },
     [](const ScoreRow& r) { return r.z_patterns; }},
    {"z_packing", "z-packing", false,
     [](const ScoreRow& r) { return report_detail::optional_text(r.z_packing); },
     [](const ScoreRow& r) { return r.z_packing; }},
    {"pair_energy", "pair energy", false,
     [](const ScoreRow& r) { return report_detail::optional_text(r.pair_energy); },
     [](const ScoreRow& r) { return r.pair_energy; }},
    {"burial_energy", "burial energy", false,
     [](const ScoreRow& r) { return report_detail::optional_text(r.burial_energy); },
     [](const ScoreRow& r) { return r.burial_energy; }},
    {"orientation_energy", "orientation energy", false,
     [](const ScoreRow& r) { return report_detail::optional_text(r.orientation_energy); },
     [](const ScoreRow& r) { return r.orientation_energy; }},
    {"typed_orientation_energy", "typed orientation energy", false,
     [](const ScoreRow& r) { return report_detail::optional_text(r.typed_orientation_energy); },
     [](const ScoreRow& r) { return r.typed_orientation_energy; }},
    {"z_score", "z-score", true,
     [](const ScoreRow& r) { return report_detail::optional_text(r.z_score); },
     [](const ScoreRow& r) { return r.z_score; }},
    {"network", "network", false, [](const ScoreRow& r) { return r.network; }, nullptr},
    {"error", "error", true, [](const ScoreRow& r) { return report_detail::optional_text(r.error); },
     nullptr},
};

// The column that ranks the structures, higher first: the report's order, the rank column of
// scores.tsv and that of merge-scores all follow it.
inline constexpr std::string_view kRankingColumn = "z_score";

// The column after the others in scores.tsv: each structure's place when ranked by the ranking
// column.
inline constexpr std::string_view kRankColumn = "rank";

inline const ScoreColumn& ranking_column() {
  static const ScoreColumn* const column = [] {
    const auto found = std::find_if(
        std::begin(kScoreColumns), std::end(kScoreColumns),
        [](const ScoreColumn& c) { return c.name == kRankingColumn && c.number != nullptr; });
    if (found == std::end(kScoreColumns)) throw std::logic_error("no ranking column");
    return &*found;
  }();
  return *column;
}

// The number a row is ranked by; none for a structure that could not be scored or has no value in
// the ranking column.
inline std::optional<double> ranking_value(const ScoreRow& row) {
  if (row.error) return std::nullopt;
  return ranking_column().number(row);
}

// The ranks of rows with these ranking values, higher first: 1 for the highest, equal values
// sharing the best rank of their run (1, 2, 2, 4), none where there is no value.
inline std::vector<std::optional<std::size_t>> ranks_of(
    const std::vector<std::optional<double>>& values) {
  std::vector<double> sorted;
  for (const std::optional<double>& v : values) {
    if (v) sorted.push_back(*v);
  }
  std::sort(sorted.begin(), sorted.end(), std::greater<double>());
  std::vector<std::optional<std::size_t>> ranks;
  ranks.reserve(values.size());
  for (const std::optional<double>& v : values) {
    if (!v) {
      ranks.emplace_back();
      continue;
    }
    const auto higher = std::lower_bound(sorted.begin(), sorted.end(), *v, std::greater<double>());
    ranks.emplace_back(static_cast<std::size_t>(higher - sorted.begin()) + 1);
  }
  return ranks;
}

inline std::string rank_text(const std::optional<std::size_t>& rank) {
  return rank ? std::to_string(*rank) : std::string();
}

// The table of all structures as tab-separated text with its header, in the rows' order, each row
// with its rank.
inline std::string scores_tsv_text(const std::vector<ScoreRow>& rows) {
  using namespace report_detail;
  std::string text;
  for (const ScoreColumn& column : kScoreColumns) text += std::string(column.name) + "\t";
  text += std::string(kRankColumn) + "\n";
  std::vector<std::optional<double>> values;
  values.reserve(rows.size());
  for (const ScoreRow& row : rows) values.push_back(ranking_value(row));
  const std::vector<std::optional<std::size_t>> ranks = ranks_of(values);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (const ScoreColumn& column : kScoreColumns) text += cell_text(column.text(rows[r])) + "\t";
    text += rank_text(ranks[r]) + "\n";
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
th.ranking, td.ranking { background: #fff2c2; font-weight: bold; }
th { white-space: nowrap; }
td.files { white-space: nowrap; }
td.name { max-width: 22em; overflow-wrap: anywhere; }
td.error { max-width: 24em; overflow-wrap: anywhere; }
tr.gap td { text-align: center; color: #555; font-style: italic; }
table.sortable th { cursor: pointer; }
#scores .more { display: none; }
#all-columns:checked ~ #scores .more { display: table-cell; }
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
// Ranked rows that the report's table shows: all of them when there are no more, else the best
// and the worst half as many each; scores.tsv holds them all.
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

// The folder of a structure as seen from the report's own folder: its last two parts
// (structures/NAME).
inline std::string folder_from_report(const ScoreRow& row) {
  std::size_t slash = row.folder.find_last_of('/');
  if (slash != std::string::npos && slash > 0) slash = row.folder.find_last_of('/', slash - 1);
  return slash == std::string::npos ? row.folder : row.folder.substr(slash + 1);
}

// A link to a file of the structure's folder, from the report, named by its text.
inline std::string folder_link(const ScoreRow& row, const std::string& path,
                               const std::string& text) {
  const std::string name = path.substr(path.find_last_of('/') + 1);
  return "<a href=\"" + escape(url_path(folder_from_report(row) + "/" + name)) + "\">" +
         escape(text) + "</a>";
}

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
  const std::string folder = folder_from_report(row);
  const auto link = [&row](const std::string& path) {
    return folder_link(row, path, path.substr(path.find_last_of('/') + 1));
  };
  text += "<p class=\"note\">Files in <code>" + escape(folder) + "/</code>: " +
          link(*row.residue_table) + ", " + link(*row.structure) +
          " (the structure with residue scores as B-factors), " + link(*row.profile) +
          "</p>\n</section>\n";
  return text;
}

// The columns of the report's table after the rank: the ranking column, the other columns shown
// first in table order, and then those shown when all columns are (network left out).
struct ReportColumns {
  std::vector<const ScoreColumn*> shown;
  std::vector<const ScoreColumn*> folded;
};

inline const ReportColumns& report_columns() {
  static const ReportColumns columns = [] {
    ReportColumns c;
    c.shown.push_back(&ranking_column());
    for (const ScoreColumn& column : kScoreColumns) {
      if (&column == &ranking_column() || std::string_view(column.name) == "network") continue;
      (column.shown_first ? c.shown : c.folded).push_back(&column);
    }
    return c;
  }();
  return columns;
}

inline std::string column_cell(const ScoreColumn& column, const ScoreRow& row, bool folded) {
  std::string classes = column.number ? "number" : "";
  if (&column == &ranking_column()) classes += " ranking";
  if (std::string_view(column.name) == "name") classes += " name";
  if (std::string_view(column.name) == "error") classes += " error";
  if (folded) classes += " more";
  std::string text = escape(column.text(row));
  // The name links to the structure's residue profile.
  if (std::string_view(column.name) == "name" && row.profile) {
    text = folder_link(row, *row.profile, column.text(row));
  }
  const std::size_t first = classes.find_first_not_of(' ');
  return (first == std::string::npos ? std::string("<td>")
                                     : "<td class=\"" + classes.substr(first) + "\">") +
         text + "</td>";
}

// The cells of a row after its rank.
inline std::string table_cells(const ScoreRow& row) {
  const ReportColumns& columns = report_columns();
  std::string text;
  for (const ScoreColumn* column : columns.shown) text += column_cell(*column, row, false);
  text += "<td class=\"files\">";
  if (row.profile && row.residue_table && row.structure) {
    text += folder_link(row, *row.profile, "profile") + " " +
            folder_link(row, *row.residue_table, "residues") + " " +
            folder_link(row, *row.structure, "structure");
  }
  text += "</td>";
  for (const ScoreColumn* column : columns.folded) text += column_cell(*column, row, true);
  return text;
}

inline std::string table_head() {
  const ReportColumns& columns = report_columns();
  std::string text = "<thead><tr><th class=\"number\">rank</th>";
  for (const ScoreColumn* column : columns.shown) {
    text += std::string(column == &ranking_column() ? "<th class=\"ranking\">" : "<th>") +
            escape(column->title) + "</th>";
  }
  text += "<th>files</th>";
  for (const ScoreColumn* column : columns.folded) {
    text += "<th class=\"more\">" + escape(column->title) + "</th>";
  }
  return text + "</tr></thead>\n";
}

inline std::size_t table_width() {
  return 2 + report_columns().shown.size() + report_columns().folded.size();
}

// Sorts the table by the column whose title is clicked: numbers as numbers, texts by their code
// units, empty cells last; a second click turns the order around.
inline const char kSortScript[] = R"(
document.querySelectorAll('table.sortable th').forEach(function (th, column) {
  th.addEventListener('click', function () {
    var body = th.closest('table').tBodies[0];
    var number = th.classList.contains('number') || th.classList.contains('ranking') ||
        body.rows.length > 0 && body.rows[0].cells[column].classList.contains('number');
    var down = th.getAttribute('aria-sort') === 'ascending';
    th.parentNode.querySelectorAll('th').forEach(function (h) { h.removeAttribute('aria-sort'); });
    th.setAttribute('aria-sort', down ? 'descending' : 'ascending');
    var rows = Array.prototype.slice.call(body.rows);
    rows.sort(function (a, b) {
      var x = a.cells[column].textContent, y = b.cells[column].textContent;
      if (x === '' || y === '') return (x === '') - (y === '');
      var order = number ? parseFloat(x) - parseFloat(y) : (x > y) - (x < y);
      return down ? -order : order;
    });
    rows.forEach(function (row) { body.appendChild(row); });
  });
});
)";

inline std::string histogram_figure(const chart::Histogram& histogram, const std::string& title,
                                    const std::string& x_title) {
  std::ostringstream svg;
  chart::histogram_svg(histogram, x_title, 560, 220).write(svg);
  return "<figure>\n<figcaption>" + escape(title) + "</figcaption>\n" + svg.str() + "</figure>\n";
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

// A ranked row of the report's table: its ranking value, its place in the table (first among
// equal values comes first) and its cells but the rank.
struct TableRow {
  double value;
  std::size_t index;
  std::string cells;
};

// Whether a comes before b in the ranking: the higher value, then the earlier place.
inline bool placed_before(const TableRow& a, const TableRow& b) {
  return a.value != b.value ? a.value > b.value : a.index < b.index;
}

inline bool placed_after(const TableRow& a, const TableRow& b) { return placed_before(b, a); }

// Keeps the `most` rows that come first by `before` among those offered, as a heap whose top is
// the last of them.
template <typename Before>
void keep_first(std::vector<TableRow>& kept, std::size_t most, const TableRow& offered,
                Before before) {
  if (kept.size() == most) {
    if (!before(offered, kept.front())) return;
    std::pop_heap(kept.begin(), kept.end(), before);
    kept.pop_back();
  }
  kept.push_back(offered);
  std::push_heap(kept.begin(), kept.end(), before);
}

}  // namespace report_detail

// The HTML report of a run, built from its rows one at a time in table order, in memory that does
// not grow with the rows but for three numbers each: the counts, the distributions of the final
// scores and z-scores as histograms, the ranking table (the ranked rows by the ranking column,
// all of them or the best and the worst, then the first rows that could not be ranked), the
// details of the worst and the best structures, and the errors of the first structures that could
// not be scored. score-structures and merge-scores both write their reports with it.
class ScoreReport {
 public:
  explicit ScoreReport(RunSource source) : source_(std::move(source)) {}

  void add(const ScoreRow& row) {
    using namespace report_detail;
    const std::size_t index = rows_++;
    const std::optional<double> ranking = ranking_value(row);
    if (ranking) {
      const TableRow table_row{*ranking, index, table_cells(row)};
      ranking_values_.push_back(*ranking);
      keep_first(best_rows_, kReportTableRows, table_row, placed_before);
      keep_first(worst_rows_, kReportTableRows / 2, table_row, placed_after);
    } else if (unranked_++ < kReportErrors) {
      unranked_rows_.push_back(std::string(row.error ? "<tr class=\"failed\">" : "<tr>") +
                               "<td class=\"number\"></td>" + table_cells(row) + "</tr>\n");
    }
    if (row.error) {
      if (failed_++ < kReportErrors) errors_.emplace_back(row.name, *row.error);
      return;
    }
    if (row.final_score) final_scores_.push_back(*row.final_score);
    if (row.z_score) z_scores_.push_back(*row.z_score);
    if (!row.profile || !row.final_score) return;
    // By the ranking column where the row has a value there, else by final score.
    const double key = ranking ? *ranking : *row.final_score;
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
    text += ranking_table();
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
    text += "<h2>How to read the scores</h2>\n" + std::string(kReading) + "\n";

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
  // The table of the ranked rows, best first, each with its rank; then the first rows that could
  // not be ranked. With more ranked rows than it holds, the best and the worst and a row between
  // that says how many are left out. A table of every row can be sorted by any column.
  std::string ranking_table() const {
    using namespace report_detail;
    const std::size_t ranked = ranking_values_.size();
    std::vector<double> values = ranking_values_;
    std::sort(values.begin(), values.end(), std::greater<double>());
    const auto rank_of = [&values](double value) {
      return static_cast<std::size_t>(
                 std::lower_bound(values.begin(), values.end(), value, std::greater<double>()) -
                 values.begin()) +
             1;
    };
    const auto ranked_row = [&rank_of](const TableRow& row) {
      return "<tr><td class=\"number\">" + std::to_string(rank_of(row.value)) + "</td>" +
             row.cells + "</tr>\n";
    };
    const std::string title = escape(ranking_column().title);
    const std::string tables = "<a href=\"scores.tsv\">scores.tsv</a> and "
                               "<a href=\"scores.json\">scores.json</a>";
    const bool whole = ranked <= kReportTableRows && unranked_ <= unranked_rows_.size();
    std::string text = "<section class=\"ranking\">\n<h2>Ranking by " + title + "</h2>\n";
    if (ranked == 0) {
      text += "<p class=\"note\">No structure has a " + title + " to be ranked by.</p>\n";
    } else if (ranked <= kReportTableRows) {
      text += "<p class=\"note\">The " + std::to_string(ranked) +
              (ranked == 1 ? " ranked structure" : " ranked structures") + ", the highest " +
              title + " first; equal values share a rank.";
    } else {
      text += "<p class=\"note\">The best " + std::to_string(kReportTableRows / 2) +
              " and the worst " + std::to_string(kReportTableRows / 2) + " of the " +
              std::to_string(ranked) + " ranked structures, the highest " + title +
              " first; equal values share a rank.";
    }
    if (ranked != 0) {
      text += whole ? " Click a column's title to sort by it." : "";
      text += " Every row, with its rank, is in " + tables + " (in the order of the input).</p>\n";
    }
    if (unranked_ != 0) {
      text += "<p class=\"note\">" +
              (unranked_ == unranked_rows_.size()
                   ? std::string("The ") + std::to_string(unranked_) +
                         (unranked_ == 1 ? " structure" : " structures") + " without a " + title +
                         (unranked_ == 1 ? " comes last." : " come last.")
                   : "The first " + std::to_string(unranked_rows_.size()) + " of the " +
                         std::to_string(unranked_) + " structures without a " + title +
                         " come last.") +
              "</p>\n";
    }
    text += "<input type=\"checkbox\" id=\"all-columns\"> <label for=\"all-columns\">Show all "
            "columns</label>\n";
    text += std::string("<table id=\"scores\"") + (whole ? " class=\"sortable\"" : "") + ">\n" +
            table_head() + "<tbody>\n";
    std::vector<TableRow> best = best_rows_;
    std::sort(best.begin(), best.end(), placed_before);
    if (ranked <= kReportTableRows) {
      for (const TableRow& row : best) text += ranked_row(row);
    } else {
      std::vector<TableRow> worst = worst_rows_;
      std::sort(worst.begin(), worst.end(), placed_before);
      for (std::size_t i = 0; i < kReportTableRows / 2; ++i) text += ranked_row(best[i]);
      text += "<tr class=\"gap\"><td colspan=\"" + std::to_string(table_width()) + "\">" +
              std::to_string(ranked - kReportTableRows) +
              " structures ranked between these are left out here.</td></tr>\n";
      for (const TableRow& row : worst) text += ranked_row(row);
    }
    for (const std::string& row : unranked_rows_) text += row;
    text += "</tbody>\n</table>\n";
    if (whole) text += "<script>" + std::string(kSortScript) + "</script>\n";
    return text + "</section>\n";
  }

  RunSource source_;
  std::size_t rows_ = 0;
  std::size_t failed_ = 0;
  std::size_t unranked_ = 0;
  std::size_t detailed_candidates_ = 0;
  std::vector<double> ranking_values_;
  std::vector<report_detail::TableRow> best_rows_;
  std::vector<report_detail::TableRow> worst_rows_;
  std::vector<std::string> unranked_rows_;
  std::vector<double> final_scores_;
  std::vector<double> z_scores_;
  std::vector<report_detail::RankedRow> worst_;
  std::vector<report_detail::RankedRow> best_;
  std::vector<std::pair<std::string, std::string>> errors_;
};

}  // namespace structure
