// The output folder of a run (score-structures, merge-scores): what may be in it, what marks it
// as a run, what is written last, and which names may become its files.
//
// A run's folder is new, empty, or a run of cpann, which its marker file .cpann-run says ("cpann
// run", the mode, and the state "incomplete" or "complete"). A run starts by removing the earlier
// run's files (its marker, tables, report, structures/ and their temporaries; a symbolic link is
// removed, never followed) and writing the marker as incomplete; it writes its tables and report
// last and then marks itself complete. A folder of any other files is refused, and so is a run
// that holds a name no run writes: nothing but a run's own files is ever removed.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "io/output_file.h"

namespace run_folder {

inline constexpr const char* kMarker = ".cpann-run";
// The longest name a file may have on the file systems a run is written to.
inline constexpr std::size_t kNameMax = 255;

namespace detail {

// The names a run writes at the top of its folder.
inline const char* const kRunEntries[] = {".cpann-run", "scores.tsv", "scores.json",
                                          "report.html", "structures"};

inline std::string joined(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// Whether the name is one a run writes, or the temporary of one (".NAME.tmp-" and six
// characters, as OutputFile makes it).
inline bool is_run_entry(const std::string& name) {
  for (const char* entry : kRunEntries) {
    const std::string own = entry;
    if (name == own) return true;
    const std::string temporary = "." + own + ".tmp-";
    if (name.size() == temporary.size() + 6 && name.compare(0, temporary.size(), temporary) == 0) {
      return true;
    }
  }
  return false;
}

inline std::vector<std::string> folder_entries(const std::string& folder) {
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), &::closedir);
  if (dir == nullptr) throw std::runtime_error("Could not read folder '" + folder + "'.");
  std::vector<std::string> names;
  while (const struct dirent* entry = ::readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  return names;
}

// Removes a file, a symbolic link (not what it names) or a folder with all it holds.
inline void remove_tree(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) {
    if (errno == ENOENT) return;
    throw std::runtime_error("Could not remove '" + path + "' of the earlier run.");
  }
  if (S_ISDIR(status.st_mode)) {
    for (const std::string& name : folder_entries(path)) remove_tree(joined(path, name));
    if (::rmdir(path.c_str()) != 0) {
      throw std::runtime_error("Could not remove '" + path + "' of the earlier run.");
    }
  } else if (::unlink(path.c_str()) != 0) {
    throw std::runtime_error("Could not remove '" + path + "' of the earlier run.");
  }
}

inline void write_marker(const std::string& folder, const std::string& mode, bool complete) {
  OutputFile file(joined(folder, kMarker), OutputFile::Durability::kSynced);
  file.stream() << "cpann run\nmode " << mode << "\nstate "
                << (complete ? "complete" : "incomplete") << "\n";
  file.close();
}

}  // namespace detail

// What the marker of a run folder says.
struct Marker {
  std::string mode;
  bool complete = false;
};

// The marker of the folder, or nothing when it has none. A marker that is no file or says
// something else is an error.
inline std::optional<Marker> read_marker(const std::string& folder) {
  const std::string path = detail::joined(folder, kMarker);
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    throw std::runtime_error("Could not read '" + path + "'.");
  }
  const std::runtime_error unknown("'" + path + "' is not the marker of a run of cpann.");
  if (!S_ISREG(status.st_mode) || status.st_size > 4096) throw unknown;
  std::ifstream input(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
  if (!input.is_open() || input.bad()) throw std::runtime_error("Could not read '" + path + "'.");
  const std::string head = "cpann run\nmode ";
  const std::size_t mode_end = text.find('\n', head.size());
  if (text.compare(0, head.size(), head) != 0 || mode_end == std::string::npos) throw unknown;
  Marker marker;
  marker.mode = text.substr(head.size(), mode_end - head.size());
  const std::string state = text.substr(mode_end + 1);
  if (state == "state complete\n") {
    marker.complete = true;
  } else if (state != "state incomplete\n") {
    throw unknown;
  }
  return marker;
}

// Makes the folder ready for a new run of the mode and marks it incomplete: a folder that does
// not exist is made (its parent must exist), an empty one is taken, and a run of cpann has the
// files of the earlier run removed. Any other folder is refused with the way out.
inline void start_run(const std::string& folder, const std::string& mode) {
  if (::mkdir(folder.c_str(), 0777) != 0) {
    struct stat status {};
    if (errno != EEXIST || ::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
      throw std::runtime_error("Could not create folder '" + folder + "'.");
    }
    const std::vector<std::string> names = detail::folder_entries(folder);
    if (!names.empty()) {
      if (!read_marker(folder)) {
        throw std::runtime_error("The output folder '" + folder +
                                 "' holds files that are not a run of cpann; name another "
                                 "--output-dir, or remove that folder first.");
      }
      for (const std::string& name : names) {
        if (!detail::is_run_entry(name)) {
          throw std::runtime_error("The output folder '" + folder +
                                   "' is a run of cpann but also holds '" + name +
                                   "', which no run writes; move it away, or name another "
                                   "--output-dir.");
        }
      }
      // Marked incomplete first, so that a rerun stopped halfway leaves an interrupted run.
      detail::write_marker(folder, mode, false);
      for (const std::string& name : names) {
        if (name != kMarker) detail::remove_tree(detail::joined(folder, name));
      }
      return;
    }
  }
  detail::write_marker(folder, mode, false);
}

// Marks the run complete: called once its tables and report are written.
inline void finish_run(const std::string& folder, const std::string& mode) {
  detail::write_marker(folder, mode, true);
}

// Makes a folder inside a run. An existing name (another structure's folder, or anything put
// there since the run began) is an error: no two structures share a folder, and nothing is
// written through a link.
inline void make_own_folder(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) != 0) {
    if (errno == EEXIST) {
      throw std::runtime_error("'" + path + "' already exists in this run");
    }
    throw std::runtime_error("Could not create folder '" + path + "'.");
  }
}

// Why a name cannot be the name of a structure's folder and of its files, whose longest name is
// the name followed by `longest_suffix`; empty when it can. Names are refused, never changed.
inline std::string unusable_name_reason(const std::string& name, std::size_t longest_suffix) {
  if (name.empty()) return "it is empty";
  if (name == "." || name == "..") return "it is '" + name + "'";
  for (const char c : name) {
    if (c == '/') return "it holds a '/'";
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      return "it holds a tab, a line break or another control character";
    }
  }
  if (name.size() + longest_suffix > kNameMax) {
    return "its files' names would pass the " + std::to_string(kNameMax) +
           " bytes a file name may have";
  }
  return "";
}

// The path with every folder that exists resolved to its real path, and the rest (names that do
// not exist yet) appended as they are.
inline std::string resolved_path(const std::string& path) {
  const std::unique_ptr<char, void (*)(void*)> real(::realpath(path.c_str(), nullptr), &std::free);
  if (real) return real.get();
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const std::size_t slash = trimmed.rfind('/');
  const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : trimmed.substr(0, slash);
  const std::string name = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
  if (parent == trimmed) return trimmed;
  return detail::joined(resolved_path(parent), name);
}

// Whether the resolved path `inner` is `outer` or lies inside it.
inline bool lies_within(const std::string& inner, const std::string& outer) {
  if (inner == outer) return true;
  const std::string prefix = outer.back() == '/' ? outer : outer + "/";
  return inner.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace run_folder
