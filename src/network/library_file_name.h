// Files handed to the neural-network library by name: open descriptors under their short names
// /proc/self/fd/N, and files that live in memory only.
#pragma once

#include <sys/mman.h>

#include <string>

#include "io/file_descriptor.h"

// The short name under which the library opens the descriptor. The library formats its error
// messages, file name included, into a 128-byte buffer without a bound, so a long file name in a
// failing library call would overrun the heap.
inline std::string library_file_name(const FileDescriptor& file) {
  return "/proc/self/fd/" + std::to_string(file.descriptor());
}

// A file that lives in memory only, empty at first; not open if the system refuses one.
inline FileDescriptor in_memory_file() {
  return FileDescriptor(::memfd_create("cpann", MFD_CLOEXEC));
}
