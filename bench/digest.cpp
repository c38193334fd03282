// Writes the SHA-256 digest of a file as score-structures takes it of its input files, to time
// the digest. Usage: bench-digest FILE
#include <cstdio>
#include <exception>

#include "io/sha256.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench-digest FILE\n");
    return 2;
  }
  try {
    std::printf("%s\n", file_sha256_hex(argv[1]).c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
