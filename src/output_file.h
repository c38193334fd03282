// A named output file whose failures are errors: a file that cannot be opened, and a write that
// fails (a full disk, say), stop the run with a message instead of passing for success.
#pragma once

#include <fstream>
#include <stdexcept>
#include <string>

class OutputFile {
 public:
  explicit OutputFile(const std::string& name) : name_(name), stream_(name, std::ios::binary) {
    if (!stream_.is_open()) {
      throw std::runtime_error("Could not open file '" + name_ + "' for writing.");
    }
  }

  std::ostream& stream() { return stream_; }

  // Flushes and closes the file; any failure while writing it is reported here.
  void close() {
    stream_.close();
    if (stream_.fail()) throw std::runtime_error("Could not write file '" + name_ + "'.");
  }

 private:
  std::string name_;
  std::ofstream stream_;
};
