// A named output file whose failures are errors: a file that cannot be opened, and a write that
// fails (a full disk, say), stop the run with a message instead of passing for success.
//
// A regular file, or a name that does not exist yet, is written under a temporary name in the
// same directory, "." + the file's own name (at most 200 bytes of it) + ".tmp-" + six random
// characters, and close() renames it into place; so the final name holds either the whole new
// file or whatever it held before, never a partly written one. The text goes through the
// descriptor that created the temporary, never through its name, and the rename happens only
// while the temporary name still names that file: a symbolic link swapped in for it in a shared
// directory neither receives the text nor takes the final name. A failed write removes the
// temporary. A run killed while writing leaves its temporary behind, under that pattern only.
//
// A new file gets the mode 0666 less the process's file mode mask, as the shell's '>' gives it;
// the mask is read, never changed. A replaced file keeps its permission bits.
//
// Written in place, truncated first as the shell's '>' does, are any other name (a device such as
// /dev/null or /dev/full, a named pipe, a symbolic link such as /dev/stdout) and a file whose
// directory cannot take the temporary (one the user may not write to, say).
//
// A durable file is synced to the disk before it is renamed into place, and its directory after
// that, so the new text survives a crash of the system as well as one of the program.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <vector>

namespace output_file_detail {

// A stream buffer that writes to a file descriptor in large pieces. A failed write makes the
// stream bad.
class DescriptorBuffer : public std::streambuf {
 public:
  DescriptorBuffer() : buffer_(kCapacity) { setp(buffer_.data(), buffer_.data() + kCapacity); }

  void attach(int descriptor) { descriptor_ = descriptor; }

 protected:
  int_type overflow(int_type c) override {
    if (!write_buffer()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }

  std::streamsize xsputn(const char* text, std::streamsize size) override {
    if (size > epptr() - pptr()) {
      if (!write_buffer()) return 0;
      if (size >= static_cast<std::streamsize>(kCapacity)) {
        return write_all(text, static_cast<std::size_t>(size)) ? size : 0;
      }
    }
    std::memcpy(pptr(), text, static_cast<std::size_t>(size));
    pbump(static_cast<int>(size));
    return size;
  }

  int sync() override { return write_buffer() ? 0 : -1; }

 private:
  static constexpr std::size_t kCapacity = 1 << 16;

  bool write_buffer() {
    const bool written = write_all(pbase(), static_cast<std::size_t>(pptr() - pbase()));
    setp(buffer_.data(), buffer_.data() + kCapacity);
    return written;
  }

  bool write_all(const char* text, std::size_t size) const {
    while (size > 0) {
      const ssize_t count = ::write(descriptor_, text, size);
      if (count > 0) {
        text += count;
        size -= static_cast<std::size_t>(count);
      } else if (count == 0 || errno != EINTR) {
        return false;
      }
    }
    return true;
  }

  std::vector<char> buffer_;
  int descriptor_ = -1;
};

// The process's file mode mask as the kernel reports it (Linux 4.7 and later); 077, which keeps
// a new file to its owner, when it cannot be read.
inline mode_t file_mode_mask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, 6, "Umask:") == 0) {
      char* end = nullptr;
      const unsigned long mask = std::strtoul(line.c_str() + 6, &end, 8);
      if (end != line.c_str() + 6 && mask <= 0777) return static_cast<mode_t>(mask);
    }
  }
  return 077;
}

}  // namespace output_file_detail

class OutputFile {
 public:
  enum class Durability { kOrdinary, kSynced };

  explicit OutputFile(const std::string& name, Durability durability = Durability::kOrdinary)
      : name_(name), durability_(durability), stream_(&buffer_) {
    struct stat status {};
    const bool exists = ::lstat(name.c_str(), &status) == 0;
    // A name that cannot be looked up (too long, say) fails to open in place with its own error.
    if (exists ? S_ISREG(status.st_mode) : errno == ENOENT) {
      open_temporary(exists ? status.st_mode & 0777
                            : 0666 & ~output_file_detail::file_mode_mask());
    }
    if (descriptor_ < 0) {
      descriptor_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    }
    if (descriptor_ < 0) {
      throw std::runtime_error("Could not open file '" + name_ + "' for writing.");
    }
    buffer_.attach(descriptor_);
  }

  ~OutputFile() {
    if (descriptor_ >= 0) ::close(descriptor_);
    remove_temporary();
  }

  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  std::ostream& stream() { return stream_; }

  // Flushes and closes the file and puts it in place; any failure while writing it is reported
  // here.
  void close() {
    bool written = stream_.flush().good() && (durability_ == Durability::kOrdinary || sync_file());
    written = ::close(descriptor_) == 0 && written;
    descriptor_ = -1;
    if (written && !temporary_.empty()) {
      written = names_the_temporary(temporary_) &&
                std::rename(temporary_.c_str(), name_.c_str()) == 0;
      if (written) {
        temporary_.clear();
        if (durability_ == Durability::kSynced) written = sync_directory();
      }
    }
    if (!written) {
      remove_temporary();
      throw std::runtime_error("Could not write file '" + name_ + "'.");
    }
  }

 private:
  std::string directory() const {
    const std::string::size_type slash = name_.rfind('/');
    return slash == std::string::npos ? "" : name_.substr(0, slash + 1);
  }

  // Leaves descriptor_ negative when the directory cannot take the temporary.
  void open_temporary(mode_t mode) {
    const std::string prefix = directory();
    // Short enough that the temporary name stays within the 255 bytes a name may have.
    const std::string base = name_.substr(prefix.size(), 200);
    std::string temporary = prefix + "." + base + ".tmp-XXXXXX";
    const int descriptor = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (descriptor < 0) return;
    struct stat status {};
    if (::fchmod(descriptor, mode) != 0 || ::fstat(descriptor, &status) != 0) {
      ::close(descriptor);
      ::unlink(temporary.c_str());
      return;
    }
    descriptor_ = descriptor;
    temporary_ = temporary;
    device_ = status.st_dev;
    inode_ = status.st_ino;
  }

  // Whether the name is the temporary this object created, not something put in its place.
  bool names_the_temporary(const std::string& name) const {
    struct stat status {};
    return ::lstat(name.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           status.st_dev == device_ && status.st_ino == inode_;
  }

  // Devices and pipes, written in place, have nothing to sync.
  bool sync_file() const {
    struct stat status {};
    return ::fstat(descriptor_, &status) == 0 &&
           (!S_ISREG(status.st_mode) || ::fsync(descriptor_) == 0);
  }

  bool sync_directory() const {
    const std::string path = directory();
    const int descriptor =
        ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return false;
    // Some file systems cannot sync a directory and say so with EINVAL.
    const bool synced = ::fsync(descriptor) == 0 || errno == EINVAL;
    ::close(descriptor);
    return synced;
  }

  void remove_temporary() {
    if (!temporary_.empty() && names_the_temporary(temporary_)) ::unlink(temporary_.c_str());
    temporary_.clear();
  }

  std::string name_;
  Durability durability_;
  int descriptor_ = -1;
  std::string temporary_;  // empty when the file is written in place or already renamed
  dev_t device_ = 0;       // the temporary's device and inode
  ino_t inode_ = 0;
  output_file_detail::DescriptorBuffer buffer_;
  std::ostream stream_;
};
