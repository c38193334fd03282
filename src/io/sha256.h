// SHA-256 digests of texts and files, as lower-case hexadecimal, which the result tables record to
// tell the networks, calibrations and residue terms of runs apart. The digest is nettle's.
#pragma once

#include <fcntl.h>
#include <nettle/sha2.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace sha256_detail {

inline std::string hex_digest(sha256_ctx& context) {
  std::uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&context, sizeof digest, digest);
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * sizeof digest);
  for (const std::uint8_t byte : digest) {
    hex.push_back(kHex[byte >> 4]);
    hex.push_back(kHex[byte & 15]);
  }
  return hex;
}

}  // namespace sha256_detail

// The SHA-256 digest of the bytes, as 64 lower-case hexadecimal digits.
inline std::string sha256_hex(std::string_view data) {
  sha256_ctx context;
  sha256_init(&context);
  sha256_update(&context, data.size(), reinterpret_cast<const std::uint8_t*>(data.data()));
  return sha256_detail::hex_digest(context);
}

// The SHA-256 digest of a file's bytes, read a block at a time; fails when the file cannot be
// read.
inline std::string file_sha256_hex(const std::string& path) {
  const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) throw std::runtime_error("Could not open file '" + path + "' for reading.");
  sha256_ctx context;
  sha256_init(&context);
  std::uint8_t block[std::size_t{1} << 16];
  while (true) {
    const ssize_t got = ::read(file, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      ::close(file);
      throw std::runtime_error("Could not read file '" + path + "'.");
    }
    if (got == 0) break;
    sha256_update(&context, static_cast<std::size_t>(got), block);
  }
  ::close(file);
  return sha256_detail::hex_digest(context);
}
