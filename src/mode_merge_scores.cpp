// mode_merge_scores.cpp: merges the output folders of several score-structures runs into one, as
// one run over all their structure files would have written it: one table, one report and every
// structure's folder.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "auxiliaries/ProgramOptionsHandler.h"
#include "io/json_text.h"
#include "io/output_file.h"
#include "io/path_list.h"
#include "io/run_folder.h"
#include "modes.h"
#include "structure/score_report.h"

namespace {

using Members = std::vector<std::pair<std::string, std::string_view>>;

// Adds a slash only where one is needed: "runs" and "runs/" both give "runs/a" for the name "a".
// An empty folder gives the bare name, as a slash before it would point to the root folder.
std::string joined_path(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// Takes the run's folder only for the message, which names it together with the last part of the
// path. The file is read in binary mode, so the later comparisons of rows see the bytes as they
// are on disk.
std::string whole_file(const std::string& path, const std::string& run) {
  std::ifstream input(path, std::ios::binary);
  if (!input.is_open()) {
    throw std::runtime_error("'" + run + "' holds no readable " +
                             path.substr(path.find_last_of('/') + 1) +
                             "; name the output folders of score-structures runs.");
  }
  std::string text((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
  if (input.bad()) throw std::runtime_error("Could not read file '" + path + "'.");
  return text;
}

// The tables of one run as it wrote them. The views point into the texts.
struct RunTables {
  // The folder as the user gave it, for messages; it is not resolved.
  std::string folder;
  // The two texts own the bytes that header, rows and entries point into. They must not be changed
  // once those are set, and a RunTables must not be copied or moved by value: the views would
  // still point into the old object.
  std::string tsv;
  std::string json;
  structure::RunSource source;
  std::string_view header;            // the first line of scores.tsv, with its line feed
  std::vector<std::string_view> rows;  // the other lines, each with its line feed
  // Counted from 0; read_run finds it in the header and name_cell uses it on the rows.
  std::size_t name_column = 0;
  std::vector<std::string_view> entries;  // of scores.json, in table order
};

// Reads and checks the tables of a run: a scores.json with what the run was scored with and one
// entry per row of scores.tsv, in the same order.
std::unique_ptr<RunTables> read_run(const std::string& folder) {
  // Created on the heap and filled in place, so the views stay valid when the caller passes the
  // pointer on, as the mode does to keep its first run.
  auto run = std::make_unique<RunTables>();
  run->folder = folder;
  const std::string tsv_path = joined_path(folder, "scores.tsv");
  const std::string json_path = joined_path(folder, "scores.json");
  run->tsv = whole_file(tsv_path, folder);
  run->json = whole_file(json_path, folder);
  // Prepared once because several checks below end in this same message.
  const std::runtime_error not_table("'" + json_path + "' is not a table of score-structures.");

  Members members;
  try {
    // The parser's own error is replaced by one that names the file.
    members = json_object_members(run->json);
  } catch (const std::runtime_error&) {
    throw not_table;
  }
  // An optional without a value means the member is absent, which the checks below tell apart from
  // a member that is present and null.
  std::optional<JsonValue> network, calibration, network_digest, calibration_digest, terms,
      terms_digest;
  std::optional<std::string_view> structures;
  for (const auto& [name, text] : members) {
    // Kept as raw text and split into entries only after the members that describe the run have
    // passed.
    if (name == "structures") {
      structures = text;
      continue;
    }
    // Picks the variable that a member's name belongs to. Names not listed give a null slot and
    // are ignored; of a repeated name the last value stands.
    std::optional<JsonValue>* slot = name == "network"              ? &network
                                     : name == "calibration"        ? &calibration
                                     : name == "network_sha256"     ? &network_digest
                                     : name == "calibration_sha256" ? &calibration_digest
                                     : name == "terms"              ? &terms
                                     : name == "terms_sha256"       ? &terms_digest
                                                                    : nullptr;
    if (slot != nullptr) *slot = read_json(text);
  }
  // False for an absent member and for other kinds such as numbers. Once it has returned true, the
  // value may be dereferenced.
  const auto text_or_null = [&](const std::optional<JsonValue>& value) {
    return value && (value->kind == JsonValue::Kind::kText || value->kind == JsonValue::Kind::kNull);
  };
  // A file without these three members is not a score table at all, which gets another message
  // than a table that merely lacks the digests.
  if (!structures || !text_or_null(network) || !text_or_null(calibration)) throw not_table;
  // The order of the tests matters: each value is known to be present before its kind is read. The
  // digests of the network and the residue terms must be texts, while that of the calibration may
  // be null, for a run scored without one.
  if (!text_or_null(network_digest) || !text_or_null(calibration_digest) ||
      network_digest->kind != JsonValue::Kind::kText || !terms_digest ||
      terms_digest->kind != JsonValue::Kind::kText || !terms ||
      terms->kind != JsonValue::Kind::kText) {
    throw std::runtime_error("'" + json_path +
                             "' records no digest of its network, calibration and residue terms "
                             "(a run of an earlier version); score its structures again to merge "
                             "them.");
  }
  run->source.terms = terms->text;
  run->source.terms_sha256 = terms_digest->text;
  run->source.network = network->text;
  // A null leaves the optional empty. Two runs without calibration then compare as equal, and
  // messages show "none".
  if (calibration->kind == JsonValue::Kind::kText) run->source.calibration = calibration->text;
  run->source.network_sha256 = network_digest->text;
  if (calibration_digest->kind == JsonValue::Kind::kText) {
    run->source.calibration_sha256 = calibration_digest->text;
  }
  try {
    run->entries = json_array_elements(*structures);
  } catch (const std::runtime_error&) {
    throw not_table;
  }

  const std::string_view tsv = run->tsv;
  std::size_t start = 0;
  // Cuts the table into lines that keep their line feed, so they can be written out again
  // unchanged. The first goes to header and the others to rows; emplace_back runs only when its
  // branch is taken. A last line without a line feed is refused, which catches a table that was
  // cut off.
  while (start < tsv.size()) {
    const std::size_t end = tsv.find('\n', start);
    if (end == std::string_view::npos) {
      throw std::runtime_error("'" + tsv_path + "' is not a table of score-structures.");
    }
    (start == 0 ? run->header : run->rows.emplace_back()) = tsv.substr(start, end + 1 - start);
    start = end + 1;
  }
  std::size_t column = 0;
  std::size_t from = 0;
  // Looks for the cell "name" in the header: for "file\tname\trank\n" the second round finds it
  // and the column is 1. The last cell has no tab after it, so its end is the size less 1, which
  // drops the line feed. An empty table has an empty header and ends in the error below.
  while (true) {
    const std::size_t tab = run->header.find('\t', from);
    const std::string_view cell =
        run->header.substr(from, (tab == std::string_view::npos ? run->header.size() - 1 : tab) - from);
    if (cell == "name") break;
    if (tab == std::string_view::npos) {
      throw std::runtime_error("'" + tsv_path + "' is not a table of score-structures.");
    }
    ++column;
    from = tab + 1;
  }
  run->name_column = column;
  // From here on row i and entry i are treated as one structure, so the counts must agree. That
  // they also name the same structure is checked by the mode.
  if (run->rows.size() != run->entries.size()) {
    throw std::runtime_error("'" + tsv_path + "' and '" + json_path +
                             "' do not hold the same structures.");
  }
  return run;
}

// A line of a table (with its line feed) without its last cell.
std::string_view without_last_cell(std::string_view line) {
  // The line feed goes with the last cell: "a\t0.5\t3\n" becomes "a\t0.5". A line without a tab
  // comes back whole, with its line feed.
  const std::size_t tab = line.rfind('\t');
  return tab == std::string_view::npos ? line : line.substr(0, tab);
}

// The line of a run's table (with its line feed) with the rank as its last cell, the rank column
// of the tables this version writes.
std::string with_rank(std::string_view line, const std::string& rank) {
  // With rank "7" the line "a\t0.5\t3\n" becomes "a\t0.5\t7\n". The other cells are copied as
  // text, so no number is rounded again.
  return std::string(without_last_cell(line)) + "\t" + rank + "\n";
}

// The cell of the name column of a row of scores.tsv.
std::string_view name_cell(const RunTables& run, std::string_view row) {
  // Skips as many tabs as there are columns before the name. A row with too few cells gives an
  // empty view, which the caller then compares with the name in scores.json.
  std::size_t from = 0;
  for (std::size_t i = 0; i < run.name_column; ++i) {
    const std::size_t tab = row.find('\t', from);
    if (tab == std::string_view::npos) return {};
    from = tab + 1;
  }
  const std::size_t tab = row.find('\t', from);
  // When the name is the last cell, the size less 1 leaves out the line feed.
  return row.substr(from, (tab == std::string_view::npos ? row.size() - 1 : tab) - from);
}

// Text for error messages: the calibration's name in quotes, or the bare word none.
std::string shown_calibration(const structure::RunSource& source) {
  return source.calibration ? "'" + *source.calibration + "'" : "none";
}

// Fails unless the run was scored as the first one was: with the same network and calibration
// (by their digests, and as named) and the same residue terms (by their digest), into tables of
// the same columns.
void check_like_first(const RunTables& first, const RunTables& run) {
  // Digests are compared before names, so a difference in content is reported as such, even where
  // both runs use the same file name.
  const std::string runs = "Runs '" + first.folder + "' and '" + run.folder + "'";
  if (first.source.network_sha256 != run.source.network_sha256) {
    throw std::runtime_error(runs + " were scored with different networks ('" +
                             first.source.network + "' and '" + run.source.network +
                             "'); merge runs of one network.");
  }
  // Both sides may be empty, which counts as equal; a run with calibration and one without differ.
  if (first.source.calibration_sha256 != run.source.calibration_sha256) {
    throw std::runtime_error(runs + " were scored with different calibrations (" +
                             shown_calibration(first.source) + " and " +
                             shown_calibration(run.source) + "); merge runs of one calibration.");
  }
  if (first.source.terms_sha256 != run.source.terms_sha256) {
    throw std::runtime_error(runs + " were scored with different residue terms ('" +
                             first.source.terms + "' and '" + run.source.terms +
                             "'); merge runs of one residue-terms file.");
  }
  // The merged scores.json records one source, that of the first run, so the names must match as
  // well as the contents. The name of the residue-terms file is not compared: runs that differ in
  // it alone are merged, and the first run's name is recorded.
  if (first.source.network != run.source.network ||
      first.source.calibration != run.source.calibration) {
    throw std::runtime_error(runs + " name their network or calibration differently ('" +
                             first.source.network + "', " + shown_calibration(first.source) +
                             " and '" + run.source.network + "', " +
                             shown_calibration(run.source) +
                             "); merge runs scored with the same --network and --calibration.");
  }
  // Rows are copied as text under the first run's header, so a different set or order of columns
  // would put values under wrong titles.
  if (first.header != run.header) {
    throw std::runtime_error(runs + " have tables of different columns; merge runs of one "
                             "version of cpann.");
  }
}

// An inode number is unique only within one file system, so the device has to match too.
bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// An existing folder is accepted. EEXIST is also given when a plain file has the name, so the stat
// afterwards makes sure that a folder is really there.
void make_folder(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
    throw std::runtime_error("Could not create folder '" + path + "'.");
  }
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
    throw std::runtime_error("Could not create folder '" + path + "'.");
  }
}

// The fallback of link_tree where no hard link can be made. The copy takes disk space of its own
// and no longer shares its content with the run's file.
void copy_file(const std::string& from, const std::string& to) {
  std::ifstream input(from, std::ios::binary);
  if (!input.is_open()) throw std::runtime_error("Could not open file '" + from + "' for reading.");
  OutputFile output(to);
  output.stream() << input.rdbuf();
  if (input.bad()) throw std::runtime_error("Could not read file '" + from + "'.");
  output.close();
}

// Puts the tree at `from` (checked by check_tree) at `to`: folders made, files hard-linked (copied
// where no hard link can be made: another file system, say). What `to` already holds under a name
// of the tree is replaced; a file that is already the same one stays.
void link_tree(const std::string& from, const std::string& to) {
  // lstat describes a symbolic link itself instead of what it points to, so a link is not followed
  // as if it were a folder.
  struct stat source {};
  if (::lstat(from.c_str(), &source) != 0) {
    throw std::runtime_error("Could not read '" + from + "'.");
  }
  if (S_ISDIR(source.st_mode)) {
    make_folder(to);
    // The smart pointer closes the folder on each way out, also when a nested call throws.
    const std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(from.c_str()), &::closedir);
    if (folder == nullptr) throw std::runtime_error("Could not read folder '" + from + "'.");
    // All names are read before the first is linked, so the reading is finished when the recursion
    // starts to work on the tree.
    std::vector<std::string> names;
    while (const struct dirent* entry = ::readdir(folder.get())) {
      const std::string name = entry->d_name;
      // Following "." or ".." would lead back into this folder or out of the tree.
      if (name != "." && name != "..") names.push_back(name);
    }
    for (const std::string& name : names) link_tree(joined_path(from, name), joined_path(to, name));
    return;
  }
  struct stat existing {};
  if (::lstat(to.c_str(), &existing) == 0) {
    // Both names already lead to one file, so there is nothing to replace.
    if (same_file(source, existing)) return;
    // A folder in the place of a file is not removed, since that would delete a whole tree; it is
    // an error instead. A file is removed first because link fails when the target name exists.
    if (S_ISDIR(existing.st_mode) || ::unlink(to.c_str()) != 0) {
      throw std::runtime_error("Could not replace '" + to + "'.");
    }
  }
  if (!S_ISREG(source.st_mode)) {
    throw std::runtime_error("'" + from + "' is neither a file nor a folder.");
  }
  if (::link(from.c_str(), to.c_str()) == 0) return;
  // These three errors mean that a hard link is not possible here: another file system, one that
  // does not allow such links, or a file that already has the largest number of links. Any other
  // error would probably hit a copy as well and is reported.
  if (errno != EXDEV && errno != EPERM && errno != EMLINK) {
    throw std::runtime_error("Could not link '" + from + "' to '" + to + "'.");
  }
  copy_file(from, to);
}

// Fails unless the tree at `path` is a folder of files and folders alone: a run of
// score-structures holds no symbolic link (which would name a file outside the run, or another one
// once moved), device or pipe. Counts what it finds into `entries`.
void check_tree(const std::string& path, const std::string& run, std::size_t& entries) {
  struct stat status {};
  // With stat a link to a folder would look like that folder and pass; lstat shows it as a link,
  // which the test below refuses.
  if (::lstat(path.c_str(), &status) != 0) {
    throw std::runtime_error("Could not read '" + path + "'.");
  }
  // Counted before the kind is looked at, so a folder counts itself: one with three files adds 4.
  // The mode relies on this when it compares totals.
  ++entries;
  if (S_ISLNK(status.st_mode)) {
    throw std::runtime_error("'" + path + "' is a symbolic link, which no run of score-structures "
                             "writes; the run '" + run + "' is not merged.");
  }
  if (S_ISREG(status.st_mode)) return;
  if (!S_ISDIR(status.st_mode)) {
    throw std::runtime_error("'" + path + "' is neither a file nor a folder.");
  }
  const std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(path.c_str()), &::closedir);
  if (folder == nullptr) throw std::runtime_error("Could not read folder '" + path + "'.");
  // As in link_tree, the names are collected first and the two dot entries left out, which also
  // keeps them out of the count.
  std::vector<std::string> names;
  while (const struct dirent* entry = ::readdir(folder.get())) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  for (const std::string& name : names) check_tree(joined_path(path, name), run, entries);
}

// Fails unless every path the entry records lies in the structure's own folder, as
// score-structures writes them (folder .../structures/NAME, and in it residues.tsv,
// residue-profile.svg and NAME-scores.pdb.gz or .cif.gz), and unless the files of a scored
// structure are in the run's folder of it: what a merged report reads is in the merged run.
void check_entry_files(const structure::ScoreRow& row, const std::string& run,
                       const std::string& json_path) {
  // For the structure "1abc" the tail is "structures/1abc". The folder must be this tail or end in
  // it after a slash: "out/structures/1abc" passes, "mystructures/1abc" does not. The size is
  // compared first, so the positions counted from the end cannot wrap below 0.
  const std::string tail = "structures/" + row.name;
  const bool folder_named =
      row.folder == tail ||
      (row.folder.size() > tail.size() &&
       row.folder.compare(row.folder.size() - tail.size(), tail.size(), tail) == 0 &&
       row.folder[row.folder.size() - tail.size() - 1] == '/');
  // Builds the error for a path in the wrong place; the callers throw it.
  const auto outside = [&](const std::string& path) {
    return std::runtime_error("'" + json_path + "' gives the structure '" + row.name +
                              "' the path '" + path + "', which is not that of its folder's "
                              "file; the run '" + run + "' is not merged.");
  };
  if (!folder_named) throw outside(row.folder);
  // The recorded folder is where the run was written, which may not be where it lies now. The
  // recorded paths are therefore checked as text, while the files themselves are looked for below
  // the folder given for the run.
  const std::string in_run = joined_path(joined_path(run, "structures"), row.name);
  const auto check_file = [&](const std::optional<std::string>& path,
                              const std::vector<std::string>& names) {
    // Only a structure that could not be scored may lack a path. For a scored one this is an
    // error, named after the first of the allowed file names.
    if (!path) {
      if (row.error) return;
      throw std::runtime_error("'" + json_path + "' gives the scored structure '" + row.name +
                               "' no " + names.front() + ".");
    }
    std::string name;
    // The recorded path must be exactly the recorded folder plus one of the allowed names. The
    // name that fits is then used to find the file in the run.
    for (const std::string& each : names) {
      if (*path == joined_path(row.folder, each)) name = each;
    }
    if (name.empty()) throw outside(*path);
    struct stat status {};
    const std::string file = joined_path(in_run, name);
    // lstat again, so a symbolic link does not pass for the regular file it points to.
    if (::lstat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
      throw std::runtime_error("The file '" + file + "' of the structure '" + row.name +
                               "' is missing.");
    }
  };
  check_file(row.residue_table, {"residues.tsv"});
  check_file(row.profile, {"residue-profile.svg"});
  // Two names are allowed because the scored copy is either a PDB or an mmCIF file.
  check_file(row.structure, {row.name + "-scores.pdb.gz", row.name + "-scores.cif.gz"});
}

// The entry's members with every path into the structure's folder of the run (every text that
// begins with that folder but the structure file's own path) turned into the same path in the
// merged folder.
structure::JsonMembers moved_members(const Members& members, const std::string& old_folder,
                                     const std::string& new_folder) {
  structure::JsonMembers moved;
  for (const auto& [name, text] : members) {
    std::string value(text);
    // A value that starts with a quote is a JSON text; numbers, null and nested values are passed
    // on byte for byte. The member "file" names the structure file that was scored, which the
    // merge does not move.
    if (name != "file" && !text.empty() && text.front() == '"') {
      const std::string path = read_json(text).text;
      // The slash in the comparison keeps the match to whole folder names: with the old folder
      // "part2/structures/three", the path "part2/structures/three/residues.tsv" is changed,
      // "part2/structures/three2/x" is not. A path shorter than the prefix simply compares as
      // different.
      if (path == old_folder || path.compare(0, old_folder.size() + 1, old_folder + "/") == 0) {
        // Only the front is exchanged: the path above becomes
        // "merged/structures/three/residues.tsv".
        value = json_string(new_folder + path.substr(old_folder.size()));
      }
    }
    moved.emplace_back(name, std::move(value));
  }
  return moved;
}

}  // namespace

// The default "none" of --input-list is a word for the reader, not a file name; the mode tests
// whether the option is there.
const ModeHelp kMergeScoresHelp = {
    R"(Merges the results of score-structures runs.

Takes the output folders of runs of score-structures (named after the mode,
or in a list file given with --input-list, or both) and writes into the
output folder what one run over all their structure files, in the order
of the runs, would have written: scores.tsv and scores.json with the rows
of every run, report.html made from them, and every structure's folder
under structures/NAME/, its files hard-linked to those of the run (copied
where the run lies on another file system), so the runs stay as they were.
The rows are taken as the runs wrote them, but for their rank (the last
column, rank), which ranks the merged table as a whole by z_score, the
highest first.

Everything is checked before anything is written: each run must be
complete (its .cpann-run marker says so: a run that was killed, or one of
an earlier version, is refused), the runs must have been scored with the
same network and calibration (their SHA-256 digests, which scores.json
records, and their names) and the same residue terms (their digest), have
tables of the same columns, whose every value in scores.tsv is that of
scores.json, and hold no structure name twice, and no name that cannot be
a file name. Every file a run's tables name must lie in its structure's
folder (structures/NAME/residues.tsv, residue-profile.svg and the scored
copy) and be there, and a run's structures/ may hold only the folders of
its rows, of files and folders alone: a symbolic link in a run is refused,
never followed or copied. The output folder may neither be one of the runs,
nor lie inside one, nor hold one (real paths are compared).

The output folder follows the rule of score-structures: it is new, empty
or a run of cpann, which the merge replaces whole; the tables and report
are written last, and its marker then says complete.

)",
    {
        {"--output-dir", "DIR", "text", nullptr,
         "Folder of the merged results: new, empty, or an earlier run, which\n"
         "is replaced."},
        {"--input-list", "FILE", "text", "none",
         "File that names run folders to merge, one path a line, after those\n"
         "named after the mode; - for standard input."},
    },
    R"(  # scores: the results of score-structures (its example); part2: a second run
  cp two.pdb three.pdb
  cpann score-structures three.pdb --network net_20_ann --output-dir part2
  cpann merge-scores scores part2 --output-dir merged
)",
    "RUN..."};

// Goes over the runs twice. The first round checks every run and collects the ranking values of
// all rows; the second reads the tables again and writes. This way a refused run leaves the output
// folder unchanged, and the tables of all runs never have to be in memory together. Both rounds
// must visit runs and rows in the same order, because the ranks are matched by position.
void mode_merge_scores(const auxiliaries::ProgramOptionsHandler& options) {
  const std::string output_dir = options.argument<std::string>("--output-dir");
  // Kept apart from an empty list, so the message below can tell a list without entries from no
  // list at all.
  const std::optional<std::string> list =
      options.contains_option("--input-list")
          ? std::optional<std::string>(options.argument<std::string>("--input-list"))
          : std::nullopt;

  const std::vector<std::string> runs =
      with_listed_paths(mode_operands(kMergeScoresHelp, options.arguments()), list, "runs");
  if (runs.empty()) {
    throw std::runtime_error(list ? "No runs given: the list is empty."
                                  : "No runs given: name the output folders of score-structures "
                                    "after the mode or in a list with --input-list.");
  }
  // The output folder is replaced whole: it may be neither in a run nor hold one.
  const std::string output_real = run_folder::resolved_path(output_dir);
  // The table text for no rows is the header alone. It serves to compare the runs' headers and, by
  // its length, to cut the header off a rebuilt one-row table.
  const std::string table_header = structure::scores_tsv_text({});

  // Every check first, one run in memory at a time: nothing is written before all have passed.
  std::unique_ptr<RunTables> first;
  // Gives for each structure name the index of the run that brought it, so that the message about
  // a repeated name can show both runs.
  std::unordered_map<std::string, std::size_t> run_of_name;
  // One value per row, in the order of the runs and of the rows in them.
  std::vector<std::optional<double>> ranking_values;
  for (std::size_t r = 0; r < runs.size(); ++r) {
    const std::string& folder = runs[r];
    const std::string run_real = run_folder::resolved_path(folder);
    // Resolved paths are compared, so a run spelt in another way, such as "./scores" for "scores",
    // is still recognised.
    if (output_real == run_real) {
      throw std::runtime_error("The output folder '" + output_dir + "' is the run '" + folder +
                               "'; merge into a folder of its own.");
    }
    // Tested both ways: replacing the output folder would delete a run inside it, and an output
    // folder inside a run would change that run.
    if (run_folder::lies_within(output_real, run_real) ||
        run_folder::lies_within(run_real, output_real)) {
      throw std::runtime_error("The output folder '" + output_dir + "' and the run '" + folder +
                               "' lie one inside the other; merge into a folder of its own, "
                               "outside every run.");
    }
    struct stat folder_status {};
    // A path that is no folder passes by this block and is refused by read_run, whose message says
    // which table is not readable.
    if (::stat(folder.c_str(), &folder_status) == 0 && S_ISDIR(folder_status.st_mode)) {
      const std::optional<run_folder::Marker> marker = run_folder::read_marker(folder);
      if (!marker) {
        throw std::runtime_error("'" + folder + "' is not marked as a run of cpann (it has no " +
                                 run_folder::kMarker + ": not a run, or one of an earlier "
                                 "version); score its structures again to merge them.");
      }
      if (!marker->complete) {
        throw std::runtime_error("'" + folder + "' is a run that did not finish (its " +
                                 run_folder::kMarker + " says incomplete); score its structures "
                                 "again to merge them.");
      }
    }
    std::unique_ptr<RunTables> run = read_run(folder);
    // The first run has nothing to be compared with; it becomes the measure for the others at the
    // end of its round.
    if (first) check_like_first(*first, *run);
    const std::string tsv_path = joined_path(folder, "scores.tsv");
    const std::string json_path = joined_path(folder, "scores.json");
    // This has to come before the rows are looked at: they are compared with rows rebuilt by this
    // program, which only makes sense for the same columns.
    if (run->header != table_header) {
      throw std::runtime_error("'" + tsv_path + "' has other columns than this version of cpann "
                               "writes; score its structures again to merge them.");
    }
    // Files and folders found in the folders of this run's rows, added up by check_tree for the
    // comparison after the loop.
    std::size_t entries = 0;
    for (std::size_t i = 0; i < run->entries.size(); ++i) {
      const structure::ScoreRow row = structure::score_row_from_json(
          json_object_members(run->entries[i]));
      // The name is compared in the form cell_text gives it, the form for a table cell.
      if (name_cell(*run, run->rows[i]) != structure::report_detail::cell_text(row.name)) {
        throw std::runtime_error("'" + tsv_path + "' and '" + json_path +
                                 "' do not hold the same structures.");
      }
      // The name becomes a folder of the output: a table edited to name another place is refused.
      const std::string reason = run_folder::unusable_name_reason(row.name, 0);
      if (!reason.empty()) {
        throw std::runtime_error("'" + json_path + "' names a structure '" + row.name +
                                 "', which is no folder name: " + reason + ".");
      }
      // Every value of the row, as scores.tsv gives it, is that of scores.json; the rank, the
      // last cell, is the row's place in its run, which the merge replaces.
      const std::string rebuilt = structure::scores_tsv_text({row}).substr(table_header.size());
      // The rank is cut from both sides because the rebuilt table holds this row alone and cannot
      // know its place in the run.
      if (without_last_cell(run->rows[i]) != without_last_cell(rebuilt)) {
        throw std::runtime_error("'" + tsv_path + "' and '" + json_path +
                                 "' disagree on the structure '" + row.name +
                                 "'; score its structures again to merge them.");
      }
      // Added for rows that failed as well, where it may be empty, so that positions stay in step
      // with the rows.
      ranking_values.push_back(structure::ranking_value(row));
      // emplace leaves an existing entry alone, so on a clash place still gives the earlier run.
      // This also stops a run that is named twice and a name that occurs twice within one run.
      const auto [place, added] = run_of_name.emplace(row.name, r);
      if (!added) {
        throw std::runtime_error("Runs '" + runs[place->second] + "' and '" + folder +
                                 "' both hold a structure named '" + row.name +
                                 "'; merge runs of different structures.");
      }
      struct stat status {};
      const std::string source = joined_path(joined_path(folder, "structures"), row.name);
      // A structure that could not be scored may have no folder, so its absence is remembered here
      // and judged below.
      const bool present = ::lstat(source.c_str(), &status) == 0;
      if (present) check_tree(source, folder, entries);
      if (!row.error && (!present || !S_ISDIR(status.st_mode))) {
        throw std::runtime_error("The folder '" + source + "' of the structure '" + row.name +
                                 "' is missing.");
      }
      check_entry_files(row, folder, json_path);
    }
    // The run's structures/ holds the folders of its rows and nothing else.
    const std::string structures = joined_path(folder, "structures");
    struct stat status {};
    // A run whose structures all failed may lack this folder. Where a scored row exists, the loop
    // above has already insisted on its folder.
    if (::lstat(structures.c_str(), &status) == 0) {
      std::size_t all = 0;
      check_tree(structures, folder, all);
      // The total also counts structures/ itself, hence the 1. One row with a folder of three
      // files gives entries = 4 and all = 5; a stray file would make all = 6. Since no name occurs
      // twice, no tree is counted twice.
      if (all != entries + 1) {
        throw std::runtime_error("'" + structures + "' holds more than the folders of the "
                                 "structures of '" + json_path + "'; the run '" + folder +
                                 "' is not merged.");
      }
    }
    // Moves the pointer, not the tables, so the views of the first run stay valid for the later
    // comparisons.
    if (!first) first = std::move(run);
  }
  // Source and header are copied before the first run is released. The header in particular is a
  // view into that run's text and would dangle after the reset.
  const structure::RunSource source = first->source;
  const std::string header(first->header);
  first.reset();
  run_of_name = {};
  // The merged table is ranked as a whole; the ranks the runs wrote are replaced.
  const std::vector<std::optional<std::size_t>> ranks = structure::ranks_of(ranking_values);
  ranking_values = {};

  // The first step that changes the output folder; all refusals based on the runs' content lie
  // before it.
  run_folder::start_run(output_dir, "merge-scores");
  const std::string structures = joined_path(output_dir, "structures");
  run_folder::make_own_folder(structures);
  const std::string tsv_path = joined_path(output_dir, "scores.tsv");
  const std::string report_path = joined_path(output_dir, "report.html");
  OutputFile tsv(tsv_path);
  OutputFile json(joined_path(output_dir, "scores.json"));
  tsv.stream() << header;
  json.stream() << structure::scores_json_head(source);
  // The report is collected while the tables are written and turned into text at the end.
  structure::ScoreReport report(source);
  // Rows finished so far over all runs. It is the offset of the current run in ranks and also
  // tells whether an entry is the first in scores.json.
  std::size_t rows = 0;
  std::size_t failed = 0;
  for (const std::string& folder : runs) {
    const std::unique_ptr<RunTables> run = read_run(folder);
    // All rows of the run are written before the loop below raises rows, so rows + i is the row's
    // place in the merged table: after a first run of 3 rows, row 0 of the second takes ranks[3].
    for (std::size_t i = 0; i < run->rows.size(); ++i) {
      tsv.stream() << with_rank(run->rows[i], structure::rank_text(ranks[rows + i]));
    }
    for (const std::string_view entry : run->entries) {
      const Members members = json_object_members(entry);
      // Still holds the paths as the run recorded them; its folder is the prefix that
      // moved_members replaces.
      const structure::ScoreRow recorded = structure::score_row_from_json(members);
      const std::string from = joined_path(joined_path(folder, "structures"), recorded.name);
      const std::string to = joined_path(structures, recorded.name);
      struct stat status {};
      // A failed structure without a folder has nothing to link. The files are put in place before
      // the report gets the row, whose paths lead into the merged folder.
      if (::lstat(from.c_str(), &status) == 0) link_tree(from, to);
      const structure::JsonMembers moved = moved_members(members, recorded.folder, to);
      json.stream() << structure::scores_json_entry(moved, rows == 0);
      // The views point into moved, which therefore has to stay unchanged while they are in use.
      std::vector<std::pair<std::string, std::string_view>> views(moved.begin(), moved.end());
      // The row is read anew from the changed members, so the report links to the merged files,
      // not to those of the run.
      report.add(structure::score_row_from_json(views));
      ++rows;
      failed += recorded.error ? 1 : 0;
    }
  }
  json.stream() << structure::scores_json_end(rows != 0);
  // Both tables are closed before the report is begun, so an error in closing them stops the run
  // with no report written.
  tsv.close();
  json.close();
  OutputFile report_file(report_path);
  report_file.stream() << report.text();
  report_file.close();
  // Comes last, after each file is closed: a merge that breaks off earlier does not reach the step
  // that marks it complete, and a later merge refuses a run whose marker does not say so.
  run_folder::finish_run(output_dir, "merge-scores");

  std::cout << "Merged " << runs.size() << (runs.size() == 1 ? " run" : " runs") << " of " << rows
            << " structures (" << failed << " could not be scored) with " << source.network
            << ": " << tsv_path << ", " << report_path << std::endl;
}
