// mode_score_structures.cpp: scores structure files with a network in one process and writes a
// folder per structure, one table of all structures and a report.
#include <floatfann.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "auxiliaries/ProgramOptionsHandler.h"
#include "charts/residue_profile.h"
#include "io/gzip_buffer.h"
#include "io/output_file.h"
#include "io/path_list.h"
#include "io/run_folder.h"
#include "io/sha256.h"
#include "modes.h"
#include "network/pattern_network.h"
#include "network/pattern_scorer.h"
#include "structure/ranking_score.h"
#include "structure/score_report.h"
#include "structure/structure_scoring.h"
#include "structure/structure_writer.h"
#include "terms/terms_file.h"

namespace {

using structure::ScoreRow;

// A structure file with the name its results take.
struct NamedFile {
  std::string name;
  std::string path;
};

// The name a structure file gives its results: the file name without its extension (.pdb,
// .pdb1, ..., .ent, .pqr, .cif, .mmcif, each optionally .gz, in any case).
std::string structure_name(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  static const std::regex kStructureFile("(.+)\\.(pdb[0-9]*|ent|pqr|cif|mmcif)(\\.gz)?",
                                         std::regex::icase);
  std::smatch match;
  return std::regex_match(base, match, kStructureFile) ? match[1].str() : base;
}

// The longest name of a structure's files past its name: NAME-scores.cif.gz.
constexpr std::size_t kLongestSuffix = sizeof "-scores.cif.gz" - 1;

std::vector<NamedFile> named_structures(const std::vector<std::string>& paths) {
  std::vector<NamedFile> named;
  std::map<std::string, std::string> seen;
  for (const std::string& path : paths) {
    const std::string name = structure_name(path);
    const std::string reason = run_folder::unusable_name_reason(name, kLongestSuffix);
    if (!reason.empty()) {
      throw std::runtime_error("Structure file '" + path + "' would be named '" + name +
                               "', which is no folder name: " + reason + "; rename it.");
    }
    const auto [place, added] = seen.emplace(name, path);
    if (!added) {
      throw std::runtime_error("Structure files '" + place->second + "' and '" + path +
                               "' would both be named '" + name + "'; rename one.");
    }
    named.push_back({name, path});
  }
  return named;
}

std::string joined_path(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// The copy of the structure is mmCIF for an mmCIF file, PDB for any other.
bool is_mmcif_name(const std::string& path) {
  static const std::regex kMmcif(".*\\.(cif|mmcif)(\\.gz)?", std::regex::icase);
  return std::regex_match(path, kMmcif);
}

// A file of the run is written only where its name is free or a file: anything else there (a
// symbolic link put there since the run began, say) is refused, never written through.
// Throws the reason as a row's error (a clause) or as the run's (a sentence).
void refuse_non_file(const std::string& path, bool sentence = false) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
    throw std::runtime_error("'" + path + "' is not a file of this run, and is left as it is" +
                             (sentence ? "." : ""));
  }
}

void write_file(const std::string& path, const std::string& text, bool sentence = false) {
  refuse_non_file(path, sentence);
  OutputFile file(path);
  file.stream() << text;
  file.close();
}

// A shipped file of the networks folder: installed beside the program, or else in the source
// tree it was built from.
std::string shipped_file(const std::string& name, const std::string& in_source) {
  char buffer[4096];
  const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length > 0) {
    const std::string program(buffer, static_cast<std::size_t>(length));
    const std::string bin = program.substr(0, program.find_last_of('/'));
    const std::string installed = bin.substr(0, bin.find_last_of('/')) + "/share/cpann/networks/" + name;
    if (::access(installed.c_str(), R_OK) == 0) return installed;
  }
  return in_source;
}

std::string shipped_network() { return shipped_file("default_ann", CPANN_SOURCE_NETWORK); }
std::string shipped_terms() { return shipped_file("residue_terms.txt", CPANN_SOURCE_TERMS); }

// The compression level of the scored copies of the structures.
constexpr int kCopyCompression = 6;
// About how many bytes a copy takes per atom: a PDB atom record is 81.
constexpr std::size_t kCopyBytesPerAtom = 96;

// What every structure of a run is scored with.
struct Settings {
  std::string network_file;
  std::optional<ranking::Calibration> calibration;
  terms::TermTables tables;
  std::string output_dir;
  bool keep_work = false;
  structure::ContactOptions contacts;
};

// Scores one model of a read structure into its row and writes the files of its folder but the
// scored copy; returns the residue scores that the copy takes. The contacts and the texts of the
// steps are gone when it returns, before the copy is made.
std::map<structure::ResidueKey, double> score_residues(const structure::ReadStructure& read,
                                                       std::size_t model_index,
                                                       PatternScorer& scorer,
                                                       const Settings& settings, ScoreRow& row) {
  const std::string folder = row.folder;
  const auto path = [&folder](const char* name) { return joined_path(folder, name); };
  const structure::ModelContacts model = structure::model_contacts(read, model_index, row.file,
                                                                       settings.contacts);
  std::vector<std::string> chains;
  for (const structure::ModelResidue& residue : model.residues) {
    if (std::find(chains.begin(), chains.end(), residue.chain) == chains.end()) {
      chains.push_back(residue.chain);
    }
  }
  row.chains = chains;
  row.residues = static_cast<std::int64_t>(model.residues.size());
  run_folder::make_own_folder(folder);
  if (settings.keep_work) {
    write_file(path("contacts"), model.contacts_text);
    write_file(path("residue_names"), model.residue_names_text);
  }
  if (model.contacts.empty()) {
    row.contacts = 0;
    throw std::runtime_error("the structure has no contacts");
  }

  const structure::ContactScores scores =
      structure::score_contacts(model, scorer, settings.tables, folder, settings.keep_work);
  if (scores.terms) {
    row.pair_energy = rounded_to_decimals(scores.terms->pair, 4);
    row.burial_energy = rounded_to_decimals(scores.terms->burial, 4);
    row.orientation_energy = rounded_to_decimals(scores.terms->orientation, 4);
    row.typed_orientation_energy = rounded_to_decimals(scores.terms->typed, 4);
    row.z_score = rounded_to_decimals(scores.terms->z_score, 3);
  }
  row.contacts = scores.contacts;
  row.bad_patterns = scores.bad_patterns;
  row.final_score = scores.final_score;
  if (settings.keep_work) {
    write_file(path("patterns"), scores.patterns_text);
    write_file(path("scores"), scores.scores_text);
    write_file(path("summary"), scores.summary_text);
    write_file(path("central_spots"), scores.central_spots_text);
    write_file(path("side_spots"), scores.side_spots_text);
    write_file(path("residue_scores"), scores.residue_scores_text);
    write_file(path("residue_score_values"), structure::residue_score_lines(scores.residues));
  }
  write_file(path("residues.tsv"), structure::residue_table_text(scores.residues));

  // The profile's bars: every residue's score, with its hits.
  std::vector<residue_profile::ResidueScore> bars;
  bars.reserve(scores.residues.size());
  std::size_t hit_count = 0;
  for (const structure::ResidueRow& r : scores.residues) {
    residue_profile::ResidueScore bar;
    bar.descriptor.chain_name = r.chain;
    bar.descriptor.residue_number = static_cast<std::int32_t>(r.number);
    bar.descriptor.insertion_code = r.insertion_code;
    bar.descriptor.residue_name = r.name;
    bar.count = static_cast<std::int32_t>(r.hits);
    bar.value = r.score;
    if (r.hits > 0) ++hit_count;
    bars.push_back(std::move(bar));
  }
  const residue_profile::Chains profile =
      residue_profile::ordered_chains(std::move(bars), path("residue_score_values"));
  {
    refuse_non_file(path("residue-profile.svg"));
    OutputFile file(path("residue-profile.svg"));
    residue_profile::residue_profile_svg(profile, true, hit_count, 900, 180).write(file.stream());
    file.close();
  }

  std::map<structure::ResidueKey, double> residue_scores;
  for (const structure::ResidueRow& r : scores.residues) {
    residue_scores[{r.chain, r.number, r.insertion_code, r.name}] = r.score;
  }
  return residue_scores;
}

// Scores one model of a read structure into its row; a step that fails gives the row its error.
// The scored copy holds that model alone; with only_model, the structure read holds no other
// and is changed and written itself.
void score_model(structure::ReadStructure& read, std::size_t model_index, bool only_model,
                 PatternScorer& scorer, const Settings& settings, ScoreRow& row) {
  const auto path = [&row](const char* name) { return joined_path(row.folder, name); };
  const std::map<structure::ResidueKey, double> residue_scores =
      score_residues(read, model_index, scorer, settings, row);

  row.contacts_per_residue = rounded_to_decimals(
      static_cast<double>(*row.contacts) / static_cast<double>(*row.residues), 4);
  if (settings.calibration) {
    const ranking::Terms terms =
        ranking::terms(*settings.calibration, *row.final_score, *row.contacts, *row.residues);
    row.z_patterns = rounded_to_decimals(terms.z_patterns, 3);
    row.z_packing = rounded_to_decimals(terms.z_packing, 3);
  }

  // The copy carries the model's scores as the row gives them.
  const bool mmcif = is_mmcif_name(row.file);
  const std::string copy = path((row.name + "-scores." + (mmcif ? "cif" : "pdb") + ".gz").c_str());
  {
    std::size_t atoms = 0;
    for (const gemmi::Chain& chain : read.structure.models[model_index].chains) {
      for (const gemmi::Residue& residue : chain.residues) atoms += residue.atoms.size();
    }
    refuse_non_file(copy);
    OutputFile file(copy);
    GzipBuffer gzip(file.stream(), kCopyCompression, copy, atoms * kCopyBytesPerAtom);
    std::ostream text(&gzip);
    structure::write_scored_structure(
        text, read, only_model ? std::nullopt : std::optional<std::size_t>(model_index),
        residue_scores, {*row.final_score, row.z_score}, !mmcif, row.file,
        path("residue_score_values"));
    gzip.finish();
    file.close();
  }
  row.residue_table = path("residues.tsv");
  row.profile = path("residue-profile.svg");
  row.structure = copy;
}

ScoreRow new_row(const std::string& name, const NamedFile& file, const std::string& model,
                 const Settings& settings) {
  ScoreRow row;
  row.name = name;
  row.file = file.path;
  row.model = model;
  row.network = settings.network_file;
  // Structures' folders lie apart from the run's own files; names are checked before they come
  // here (named_structures, score_file).
  row.folder = joined_path(joined_path(settings.output_dir, "structures"), name);
  return row;
}

// The rows of one structure file: one for the model asked for, or one per model with "all".
std::vector<ScoreRow> score_file(const NamedFile& file, const std::string& model,
                                 PatternScorer& scorer, const Settings& settings) {
  std::vector<ScoreRow> rows;
  if (model == "all") {
    std::optional<structure::ReadStructure> read;
    try {
      read = structure::read_structure(file.path);
    } catch (const std::exception& e) {
      rows.push_back(new_row(file.name, file, "all", settings));
      rows.back().error = e.what();
      return rows;
    }
    // Every model's name is checked before any is scored: a model number read from the file
    // that cannot be part of a folder name leaves one row, the file's, with the reason.
    for (const gemmi::Model& each : read->structure.models) {
      const std::string name = file.name + "_model" + each.name;
      const std::string reason = run_folder::unusable_name_reason(name, kLongestSuffix);
      if (!reason.empty()) {
        rows.push_back(new_row(file.name, file, "all", settings));
        rows.back().error = "model number '" + each.name + "' would name it '" + name +
                            "', which is no folder name: " + reason;
        return rows;
      }
    }
    for (std::size_t i = 0; i < read->structure.models.size(); ++i) {
      const std::string& number = read->structure.models[i].name;
      rows.push_back(new_row(file.name + "_model" + number, file, number, settings));
      try {
        score_model(*read, i, false, scorer, settings, rows.back());
      } catch (const std::exception& e) {
        rows.back().error = e.what();
      }
    }
    return rows;
  }
  rows.push_back(new_row(file.name, file, model, settings));
  try {
    structure::ReadStructure read = structure::read_structure(file.path);
    const std::size_t index = structure::select_models(read.structure, model, file.path).front();
    const bool first = model == "first";
    // The first model is scored and copied alone: the others are not needed.
    if (first) {
      read.structure.models.erase(read.structure.models.begin() + 1, read.structure.models.end());
    }
    score_model(read, index, first, scorer, settings, rows.back());
  } catch (const std::exception& e) {
    rows.back().error = e.what();
  }
  return rows;
}

// A structure file this large on the disk (a gzipped one counted four times, about what it
// holds) takes a few hundred megabytes while it is read, scored and written: such a file is
// scored alone, while no other file is, and the memory freed before and after it goes back to the
// system, so that a run's peak stays near that of its largest file whatever --jobs says.
constexpr std::uint64_t kLargeFileBytes = std::uint64_t{4} << 20;

// Free memory that the heap keeps for later structures rather than giving it back at once.
constexpr int kKeptMemory = 32 << 20;

bool is_large_file(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return false;
  static const std::regex kGzipped(".*\\.gz", std::regex::icase);
  const std::uint64_t size = static_cast<std::uint64_t>(status.st_size);
  return (std::regex_match(path, kGzipped) ? 4 * size : size) >= kLargeFileBytes;
}

// Lets the workers score ordinary files side by side and a large file alone: a large file waits
// until the files being scored are done, and no file starts while it waits or is scored.
class LargeFileGate {
 public:
  // Holds the gate for one file.
  class Pass {
   public:
    Pass(LargeFileGate& gate, bool large) : gate_(gate), large_(large) { gate_.enter(large_); }
    ~Pass() { gate_.leave(large_); }
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;

   private:
    LargeFileGate& gate_;
    bool large_;
  };

 private:
  void enter(bool large) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (large) {
      ++large_waiting_;
      changed_.wait(lock, [this] { return ordinary_running_ == 0 && !large_running_; });
      --large_waiting_;
      large_running_ = true;
      // What the other workers' files left free goes back to the system before this one starts.
      ::malloc_trim(0);
    } else {
      changed_.wait(lock, [this] { return large_waiting_ == 0 && !large_running_; });
      ++ordinary_running_;
    }
  }

  void leave(bool large) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (large) {
        ::malloc_trim(0);
        large_running_ = false;
      } else {
        --ordinary_running_;
      }
    }
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t ordinary_running_ = 0;
  std::size_t large_waiting_ = 0;
  bool large_running_ = false;
};

// Counts finished structure files on standard error, when it is a terminal, once a second at
// most.
class Progress {
 public:
  explicit Progress(std::size_t total) : total_(total), shown_(::isatty(STDERR_FILENO) == 1) {}

  void done_one() {
    const std::size_t done = ++done_;
    if (!shown_) return;
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> lock(mutex_);
    if (done != total_ && now - last_ < std::chrono::seconds(1)) return;
    last_ = now;
    std::cerr << "\rScored " << done << " of " << total_ << " structure files"
              << (done == total_ ? "\n" : "") << std::flush;
  }

 private:
  std::size_t total_;
  bool shown_;
  std::atomic<std::size_t> done_{0};
  std::mutex mutex_;
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace

const ModeHelp kScoreStructuresHelp = {
    R"(Scores structure files with a network, in one process.

Reads each PDB, PQR-like or mmCIF file (gzipped or not): the heavy atoms of
the amino acids of its polymer chains, residues named by their places in
the chains' sequences, and every pair of residues with two atoms within
4 A as a contact. Scores the contact patterns with the network, and the
residue types and backbones with the residue terms (pair, burial,
orientation and typed orientation energies, learned from native chains),
and writes, into the
output folder, a folder per structure (structures/NAME/, or
structures/NAME_modelN/ with --model all) with residues.tsv (every residue
with its contacts, hits, hits per contact and residue score from 0 to 100),
residue-profile.svg and a gzipped copy of the scored model with the
residue scores as B-factors, which molecular viewers open as it is
(NAME-scores.pdb.gz, or .cif.gz for mmCIF, which also carries the residue
scores, the final score and the z-score as the model's quality metrics,
_ma_qa_metric); then scores.tsv and scores.json (a row per structure:
chains, residues, contacts, bad patterns, final score, contacts per
residue, z_patterns, z_packing, pair_energy, burial_energy,
orientation_energy, typed_orientation_energy, z_score, network, error,
rank: the structure's place when ranked by z_score, the highest first,
equal values sharing a rank; the rows stay in the order of the files;
scores.json also records the SHA-256 digests of the network, calibration
and residue-terms files) and report.html (the ranking: every ranked row,
or the best and the worst 500, each linked to its folder's files;
histograms of the scores; the details of the structures that score worst
and best). A structure
that cannot be scored gets its error in its row and the others are still
scored; the run then ends with an error.

A structure is refused, with its error in its row, when an atom (by name
and alternative location) appears twice in a residue, when the residues of
a chain are listed against its direction (more of them bonded by their C
to the N of the residue listed before them than the other way), when a
coordinate of an mmCIF file is unknown ('?' or '.'; a quoted number is read
as the number), when a residue touches more than 100 other residues (atoms
that overlap, such as atoms at one point), or when the residue terms or the
calibration give it a value that is not a finite number. Of residues of an
mmCIF copy that share a label_asym_id and label_seq_id, the scores stay in
the B-factors alone.

The structure files are named after the mode, or in a list file given
with --input-list, or both (the named ones first), so that any number of
them can be scored. A structure's name is its file name without the
extension (with _modelN after it for --model all, N the model number the
file gives). Two files that would give one name, and a name that cannot be
a file name (empty, . or .., holding a / or a tab, line break or other
control character, or so long that NAME-scores.cif.gz would pass 255
bytes), are refused before anything is scored; with --model all, a model
number that would make such a name gives the file one row with that
error. Names are never changed, so the tables, the
JSON and the folders name a structure alike. merge-scores merges the
results of several runs.

The output folder is new, empty or a run of cpann, which its marker file
.cpann-run says (the mode, and whether the run is complete). A rerun into a
run replaces it whole: the earlier run's tables, report, structures/ and
temporaries are removed first, so no file of it survives beside the new
tables. A folder of other files is refused, and so is a run that also
holds a name no run writes: name another --output-dir, or move those files
away. The marker says incomplete until the tables and the report, written
last, are in place: a run that was killed stays marked incomplete, which
merge-scores refuses and a rerun replaces. Nothing is written through a
symbolic link inside the output folder.

)",
    {
        {"--network", "FILE", "text", "the shipped network", "Network file."},
        {"--input-list", "FILE", "text", "none",
         "File that names structure files to score, one path a line, after\n"
         "those named after the mode; - for standard input. A line is a whole\n"
         "path, spaces included; an empty line, a carriage return at a line's\n"
         "end and a NUL byte are errors."},
        {"--calibration", "FILE", "text", "NAME_calibration.json beside NAME_ann",
         "Calibration of the network's scores, which gives z_patterns and\n"
         "z_packing; without one, they are left empty. It must record the\n"
         "SHA-256 digest of the network (network_sha256, as cpann.recipe\n"
         "writes it): a calibration of another network, or of none, is refused."},
        {"--terms", "FILE", "text", "the shipped residue terms",
         "Residue-terms file (written by fit-residue-terms), which gives the\n"
         "z-score, its terms and the residue scores; refused with Windows line\n"
         "ends or weights that fit-residue-terms refuses (below 0, or all 0)."},
        {"--output-dir", "DIR", "text", "scores",
         "Folder of the results: new, empty, or an earlier run, which is\n"
         "replaced (see above)."},
        {"--model", "M", "text", "first", "Model to score: first, a model number, or all."},
        {"--jobs", "N", "unsigned integer", "the number of processors",
         "Structure files scored at the same time; at least 1."},
        {"--keep-work", "", "switch", "off",
         "Keep the files of the steps in each structure's folder too (contacts,\n"
         "residue_names, patterns, scores, summary, central_spots, side_spots,\n"
         "residue_scores, residue_score_values)."},
        {"--noise", "SIGMA", "number", "0",
         "Standard deviation of Gaussian noise added to every coordinate, in\n"
         "angstroms, as structure-contacts adds it: a decoy of the structure."},
        {"--seed", "N", "unsigned integer", "1", "Seed of the noise."},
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
  # net_20_ann: a network written by teach
  cpann score-structures two.pdb --network net_20_ann --output-dir scores
)",
    "FILE..."};

void mode_score_structures(const auxiliaries::ProgramOptionsHandler& options) {
  const std::string network_file = options.argument_or<std::string>("--network", shipped_network());
  const std::string terms_file = options.argument_or<std::string>("--terms", shipped_terms());
  const std::optional<std::string> calibration_option =
      options.contains_option("--calibration")
          ? std::optional<std::string>(options.argument<std::string>("--calibration"))
          : std::nullopt;
  const std::string output_dir = options.argument_or<std::string>("--output-dir", "scores");
  const std::string model = options.argument_or<std::string>("--model", "first");
  const std::uint32_t processors = std::max(1u, std::thread::hardware_concurrency());
  const std::uint32_t jobs = options.argument_at_least<std::uint32_t>("--jobs", processors, 1);
  const bool keep_work = options.contains_option("--keep-work");
  const std::optional<std::string> list =
      options.contains_option("--input-list")
          ? std::optional<std::string>(options.argument<std::string>("--input-list"))
          : std::nullopt;

  const std::vector<std::string> files =
      with_listed_paths(mode_operands(kScoreStructuresHelp, options.arguments()), list,
                        "structure files");
  if (files.empty()) {
    throw std::runtime_error(list ? "No structure files given: the list is empty."
                                  : "No structure files given: name them after the mode or in "
                                    "a list with --input-list.");
  }
  // The memory of a scored structure serves the next ones instead of going back to the system
  // and being faulted in again page by page: blocks up to this size come from the heap, and this
  // much free memory stays at its top. Large files still give it all back (LargeFileGate).
  ::mallopt(M_MMAP_THRESHOLD, kKeptMemory);
  ::mallopt(M_TRIM_THRESHOLD, kKeptMemory);
  const NetworkHandle network = load_pattern_network(network_file);
  const std::optional<std::string> calibration_file =
      calibration_option ? calibration_option : ranking::calibration_beside(network_file);
  Settings settings;
  settings.network_file = network_file;
  settings.tables = terms::read_terms_file(terms_file);
  if (calibration_file) settings.calibration = ranking::load_calibration(*calibration_file, network_file);
  structure::RunSource source;
  source.network = network_file;
  source.calibration = calibration_file;
  source.network_sha256 = file_sha256_hex(network_file);
  if (calibration_file) source.calibration_sha256 = file_sha256_hex(*calibration_file);
  source.terms = terms_file;
  source.terms_sha256 = file_sha256_hex(terms_file);
  settings.output_dir = output_dir;
  settings.keep_work = keep_work;
  settings.contacts.noise = declared_argument<double>(options, kScoreStructuresHelp, "--noise");
  settings.contacts.seed = declared_argument<std::uint32_t>(options, kScoreStructuresHelp, "--seed");
  if (!(settings.contacts.noise >= 0) || !std::isfinite(settings.contacts.noise)) {
    throw std::runtime_error("Option '--noise' must be a number not below 0.");
  }
  const std::vector<NamedFile> named = named_structures(files);
  run_folder::start_run(output_dir, "score-structures");
  run_folder::make_own_folder(joined_path(output_dir, "structures"));

  std::vector<std::vector<ScoreRow>> rows_of_file(named.size());
  std::atomic<std::size_t> next{0};
  Progress progress(named.size());
  LargeFileGate gate;
  const auto work = [&](struct fann* copy) {
    PatternScorer scorer(copy);
    for (std::size_t i = next++; i < named.size(); i = next++) {
      {
        const LargeFileGate::Pass pass(gate, is_large_file(named[i].path));
        rows_of_file[i] = score_file(named[i], model, scorer, settings);
      }
      progress.done_one();
    }
  };
  const std::size_t workers = std::min<std::size_t>(jobs, named.size());
  std::vector<NetworkHandle> copies;
  for (std::size_t w = 0; w < workers; ++w) {
    copies.emplace_back(fann_copy(network.get()), &fann_destroy);
    if (copies.back() == nullptr) throw std::runtime_error("Could not copy the network.");
  }
  std::vector<std::thread> threads;
  for (std::size_t w = 1; w < workers; ++w) threads.emplace_back(work, copies[w].get());
  work(copies[0].get());
  for (std::thread& thread : threads) thread.join();

  std::vector<ScoreRow> rows;
  for (std::vector<ScoreRow>& file_rows : rows_of_file) {
    for (ScoreRow& row : file_rows) rows.push_back(std::move(row));
  }
  const std::string tsv = joined_path(output_dir, "scores.tsv");
  const std::string report = joined_path(output_dir, "report.html");
  write_file(tsv, structure::scores_tsv_text(rows), true);
  write_file(joined_path(output_dir, "scores.json"), structure::scores_json_text(rows, source),
             true);
  structure::ScoreReport report_builder(source);
  for (const ScoreRow& row : rows) report_builder.add(row);
  write_file(report, report_builder.text(), true);
  run_folder::finish_run(output_dir, "score-structures");

  std::size_t failed = 0;
  const ScoreRow* first_failed = nullptr;
  for (const ScoreRow& row : rows) {
    if (!row.error) continue;
    ++failed;
    if (first_failed == nullptr) first_failed = &row;
  }
  std::cout << "Scored " << rows.size() - failed << " of " << rows.size() << " structures with "
            << network_file << ": " << tsv << ", " << report << std::endl;
  if (failed != 0) {
    throw std::runtime_error(std::to_string(failed) + " of " + std::to_string(rows.size()) +
                             " structures could not be scored; the first, " + first_failed->name +
                             ": " + *first_failed->error + ". '" + tsv + "' gives every error.");
  }
}
