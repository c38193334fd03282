/*
 * Compares the SHA-256 code with known digests, then uses the in-memory digest as the reference
 * for the file digest. The second test thus depends on the first: a fault in sha256_hex could show
 * in both.
 */
#include "io/sha256.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

TEST(Sha256, DigestsOfTheStandardTexts) {
  const struct {
    std::string text;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      // 55, 56 and 64 bytes: the length still fits the last block, or takes one more.
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.size());
    EXPECT_EQ(c.digest, sha256_hex(c.text));
  }
}

TEST(Sha256, FileDigestIsTheDigestOfItsBytesAcrossReadBlocks) {
  ScopedTempDir folder;
  // Sizes about the 64 KiB blocks the file is read in, of bytes that are not all alike.
  for (const std::size_t size : {0u, 1u, 65535u, 65536u, 65537u, 200000u}) {
    SCOPED_TRACE(size);
    // A size of 0 covers the empty file, and 65535, 65536 and 65537 lie just below, at and just
    // above one read block.
    std::string bytes(size, '\0');
    // Byte 1 is 7919 >> 3 = 989, which the cast cuts to 0xDD.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7919) >> 3);
    const std::filesystem::path path = folder.path() / "data";
    // The same path is written again for each size, replacing the previous content.
    write_file(path, bytes);
    EXPECT_EQ(sha256_hex(bytes), file_sha256_hex(path.string()));
  }
  EXPECT_EQ("Could not open file '/nonexistent' for reading.",
            thrown_message([] { file_sha256_hex("/nonexistent"); }));
}
