// A named output file whose failures are errors: a file that cannot be opened, and a write that
// fails (a full disk, say), stop the run with a message instead of passing for success.
//
// A regular file, or a name that does not exist yet, is written under a temporary name in the
// same directory, "." + the file's own name (at most 200 bytes of it) + ".tmp-" + six random
// characters, and close() renames it into place; so the final name holds either the whole new
// file or whatever it held before, never a partly written one. A failed write removes the
// temporary. A run killed while writing leaves its temporary behind, under that pattern only.
// Any other name (a device such as /dev/null or /dev/full, a named pipe, a symbolic link such as
// /dev/stdout) is written in place.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

class OutputFile {
 public:
  explicit OutputFile(const std::string& name) : name_(name) {
    struct stat status {};
    const bool exists = ::lstat(name.c_str(), &status) == 0;
    // A name that cannot be looked up (too long, say) fails to open in place with its own error.
    if (exists ? S_ISREG(status.st_mode) : errno == ENOENT) {
      open_temporary(exists ? status.st_mode & 0777 : new_file_mode());
    } else {
      stream_.open(name, std::ios::binary);
    }
    if (!stream_.is_open()) {
      remove_temporary();
      throw std::runtime_error("Could not open file '" + name_ + "' for writing.");
    }
  }

  ~OutputFile() { remove_temporary(); }

  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  std::ostream& stream() { return stream_; }

  // Flushes and closes the file and puts it in place; any failure while writing it is reported
  // here.
  void close() {
    stream_.close();
    if (stream_.fail() ||
        (!temporary_.empty() && std::rename(temporary_.c_str(), name_.c_str()) != 0)) {
      remove_temporary();
      throw std::runtime_error("Could not write file '" + name_ + "'.");
    }
    temporary_.clear();
  }

 private:
  // The mode a new file gets from the creation mode 0666 and the process's file mode mask.
  static mode_t new_file_mode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
  }

  void open_temporary(mode_t mode) {
    const std::string::size_type slash = name_.rfind('/');
    const std::string directory = slash == std::string::npos ? "" : name_.substr(0, slash + 1);
    // Short enough that the temporary name stays within the 255 bytes a name may have.
    const std::string base = name_.substr(directory.size(), 200);
    std::string temporary = directory + "." + base + ".tmp-XXXXXX";
    const int descriptor = ::mkstemp(temporary.data());
    if (descriptor < 0) return;
    temporary_ = temporary;
    const bool ready = ::fchmod(descriptor, mode) == 0;
    ::close(descriptor);
    if (ready) stream_.open(temporary_, std::ios::binary | std::ios::trunc);
  }

  void remove_temporary() {
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
  }

  std::string name_;
  std::string temporary_;  // empty when the file is written in place or already renamed
  std::ofstream stream_;
};
