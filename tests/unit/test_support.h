// Helpers shared by the unit tests.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include "auxiliaries/ProgramOptionsHandler.h"

// A handler built from a literal argument list, the program name first.
inline auxiliaries::ProgramOptionsHandler make_handler(std::initializer_list<const char*> args) {
  const std::vector<const char*> argv(args);
  return auxiliaries::ProgramOptionsHandler(static_cast<int>(argv.size()), argv.data());
}

// The message of the exception that f throws, or "no exception".
template <typename F>
std::string thrown_message(F f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no exception";
}

// An unlinked temporary file holding the text, open for reading from its start.
class TextDescriptor {
 public:
  explicit TextDescriptor(const std::string& text) : file_(std::tmpfile()) {
    if (file_ == nullptr) throw std::runtime_error("tmpfile failed");
    std::fwrite(text.data(), 1, text.size(), file_);
    std::fflush(file_);
    std::rewind(file_);
  }
  ~TextDescriptor() { std::fclose(file_); }
  TextDescriptor(const TextDescriptor&) = delete;
  TextDescriptor& operator=(const TextDescriptor&) = delete;
  int descriptor() const { return fileno(file_); }

 private:
  std::FILE* file_;
};

// The whole content of a file, empty when it cannot be read.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream input(path, std::ios::binary);
  std::ostringstream text;
  text << input.rdbuf();
  return text.str();
}

inline void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A fresh directory under the system's temporary folder, removed with its contents at the end.
class ScopedTempDir {
 public:
  ScopedTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "cpann-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~ScopedTempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};
