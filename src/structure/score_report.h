// The table and the HTML report of a scoring run.
//
// The report is one self-contained file (styles inline, pictures as data: URLs of the SVG
// files): the table of every structure, how to read the scores, and the details (residue profile
// and most hit residues) of the structures that score worst, the others' details being the files
// of their folders. Every text that comes from outside (file and chain names, error messages) is
// escaped.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
  std::optional<double> z_score;
  std::string network;
  std::optional<std::string> error;
  std::string folder;
  // Files of a scored structure.
  std::optional<std::string> residue_table;
  std::optional<std::string> profile;
  std::optional<std::string> structure;
  // For the report: the residues with hits and the lowest residue scores.
  std::vector<ResidueRow> top_residues;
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
    "pair_energy", "burial_energy", "orientation_energy", "z_score", "network", "error"};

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
                                 optional_text(row.z_score),
                                 row.network,
                                 optional_text(row.error)};
    for (std::size_t i = 0; i < std::size(cells); ++i) text += (i ? "\t" : "") + cell_text(cells[i]);
    text += "\n";
  }
  return text;
}

// The table as JSON with the run's network, calibration and residue terms, two spaces per level.
inline std::string scores_json_text(const std::vector<ScoreRow>& rows, const std::string& network,
                                    const std::optional<std::string>& calibration,
                                    const std::string& terms) {
  using namespace report_detail;
  std::string text = "{\n  \"network\": " + json_string(network) +
                     ",\n  \"calibration\": " + json_optional_string(calibration) +
                     ",\n  \"terms\": " + json_string(terms) +
                     ",\n  \"structures\": ";
  if (rows.empty()) return text + "[]\n}\n";
  text += "[\n";
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const ScoreRow& row = rows[r];
    std::vector<std::pair<std::string, std::string>> fields = {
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
    text += "    {\n";
    for (std::size_t i = 0; i < fields.size(); ++i) {
      text += "      " + json_string(fields[i].first) + ": " + fields[i].second +
              (i + 1 < fields.size() ? ",\n" : "\n");
    }
    text += r + 1 < rows.size() ? "    },\n" : "    }\n";
  }
  return text + "  ]\n}\n";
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

// The details of a scored structure; its profile (without the bars' titles) is embedded while
// the pictures embedded so far (picture_bytes, updated) stay within kPictureBudget, and named as
// its file after that.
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
  if (row.top_residues.empty()) {
    text += "<p>No residue sits around a bad pattern.</p>\n";
  } else {
    text += "<p>Residues with hits and the lowest residue scores:</p>\n";
    text += "<table><tr><th>chain</th><th>residue</th><th>name</th><th>contacts</th>"
            "<th>hits</th><th>hits per contact</th><th>residue score</th></tr>\n";
    for (const ResidueRow& r : row.top_residues) {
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

}  // namespace report_detail

// Residues with hits shown in a structure's details, most hits per contact first.
constexpr std::size_t kTopResidues = 10;
// Scored structures whose details the report shows, those that score worst.
constexpr std::size_t kDetailedStructures = 50;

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

// The HTML report of the rows.
inline std::string report_text(const std::vector<ScoreRow>& rows, const std::string& network,
                               const std::optional<std::string>& calibration) {
  using namespace report_detail;
  std::size_t failed = 0;
  for (const ScoreRow& row : rows) failed += row.error ? 1 : 0;
  const std::size_t scored = rows.size() - failed;
  std::string summary = std::to_string(scored) + (scored == 1 ? " structure" : " structures") +
                        " scored";
  if (failed) summary += ", " + std::to_string(failed) + " could not be scored";

  std::string text = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                     "<title>cpann scores</title>\n<style>" +
                     std::string(kStyle) + "</style>\n</head>\n<body>\n<h1>cpann scores</h1>\n";
  text += "<p>" + escape(summary) + " with the network <code>" + escape(network) + "</code>" +
          (calibration ? " and its calibration <code>" + escape(*calibration) + "</code>"
                       : std::string(" (no calibration: no z-patterns or z-packing)")) +
          ".</p>\n";
  text += "<table id=\"scores\">\n<tr><th>structure</th><th>model</th><th>chains</th>"
          "<th>residues</th><th>contacts</th><th>bad patterns</th><th>final score (%)</th>"
          "<th>contacts per residue</th><th>z-patterns</th><th>z-packing</th>"
          "<th>pair energy</th><th>burial energy</th><th>orientation energy</th><th>z-score</th>"
          "<th>error</th></tr>\n";
  for (const ScoreRow& row : rows) {
    text += std::string(row.error ? "<tr class=\"failed\">" : "<tr>") + cell(row.name) +
            cell(row.model) + cell(joined(row.chains, ", ")) +
            cell(optional_text(row.residues), true) + cell(optional_text(row.contacts), true) +
            cell(optional_text(row.bad_patterns), true) +
            cell(optional_text(row.final_score), true) +
            cell(optional_text(row.contacts_per_residue), true) +
            cell(optional_text(row.z_patterns), true) + cell(optional_text(row.z_packing), true) +
            cell(optional_text(row.pair_energy), true) +
            cell(optional_text(row.burial_energy), true) +
            cell(optional_text(row.orientation_energy), true) + cell(optional_text(row.z_score), true) +
            cell(optional_text(row.error)) + "</tr>\n";
  }
  text += "</table>\n<h2>How to read the scores</h2>\n" + std::string(kReading) + "\n";

  // The structures that score worst: by z-score when the network is calibrated, else by final
  // score; equal ones in table order.
  std::vector<const ScoreRow*> worst;
  for (const ScoreRow& row : rows) {
    if (!row.error && row.profile) worst.push_back(&row);
  }
  std::stable_sort(worst.begin(), worst.end(), [](const ScoreRow* a, const ScoreRow* b) {
    const double ka = a->z_score ? *a->z_score : *a->final_score;
    const double kb = b->z_score ? *b->z_score : *b->final_score;
    return ka < kb;
  });
  if (worst.size() > kDetailedStructures) {
    text += "<p class=\"note\">The details of the " + std::to_string(kDetailedStructures) +
            " structures that score worst follow, the lowest first; those of the other " +
            std::to_string(worst.size() - kDetailedStructures) +
            " are the files of their folders.</p>\n";
    worst.resize(kDetailedStructures);
  }
  std::size_t picture_bytes = 0;
  for (const ScoreRow* row : worst) text += structure_section(*row, picture_bytes);
  for (const ScoreRow& row : rows) {
    if (!row.error) continue;
    text += "<section class=\"structure\">\n<h2>" + escape(row.name) +
            "</h2>\n<p class=\"error\">Not scored: " + escape(*row.error) + "</p>\n</section>\n";
  }
  return text + "</body>\n</html>\n";
}

}  // namespace structure
