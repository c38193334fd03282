// A file descriptor owned by one object, with whole reads and writes that resume after a signal.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class FileDescriptor {
 public:
  // Takes over the descriptor (negative for none).
  explicit FileDescriptor(int descriptor) : descriptor_(descriptor) {}
  // The named file opened for reading; it is not created if it does not exist.
  static FileDescriptor open_for_reading(const std::string& name) {
    return FileDescriptor(::open(name.c_str(), O_RDONLY | O_CLOEXEC));
  }
  ~FileDescriptor() {
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  FileDescriptor(FileDescriptor&& other) noexcept : descriptor_(other.descriptor_) {
    other.descriptor_ = -1;
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  bool is_open() const { return descriptor_ >= 0; }
  int descriptor() const { return descriptor_; }

  // Appends what the file holds from its current offset until the text has at least `size`
  // bytes or the file ends; false on a read error (a directory, say).
  bool read_up_to(std::string& text, std::size_t size = SIZE_MAX) const {
    char buffer[1 << 16];
    while (text.size() < size) {
      const ssize_t count =
          ::read(descriptor_, buffer, std::min(sizeof buffer, size - text.size()));
      if (count > 0) {
        text.append(buffer, static_cast<std::size_t>(count));
      } else if (count == 0) {
        break;
      } else if (errno != EINTR) {
        return false;
      }
    }
    return true;
  }

  // Writes the whole text at the current offset.
  bool write_all(std::string_view text) const {
    while (!text.empty()) {
      const ssize_t count = ::write(descriptor_, text.data(), text.size());
      if (count > 0) {
        text.remove_prefix(static_cast<std::size_t>(count));
      } else if (count == 0 || errno != EINTR) {
        return false;
      }
    }
    return true;
  }

 private:
  int descriptor_;
};
