/*
 * Checks SHA-256 over bytes in memory and over a file, both as lower-case hex. The known digests
 * establish sha256_hex, which then serves as the measure for sha256_file.
 */
#include "main/sha256.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.hpp"

namespace tavo {
namespace {

namespace fs = std::filesystem;

TEST(Sha256, KnownDigestsOfBytes) {
  struct Case {
    std::string bytes;
    const char* digest;
  };
  // The last text has 56 bytes: with the end mark and the 8-byte length it no longer fits one
  // 64-byte block, so the padding spills into a second.
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
  };
  for (const Case& c : cases) EXPECT_EQ(sha256_hex(c.bytes), c.digest) << c.bytes;
}

TEST(Sha256, FileReadInPiecesMatchesTheWholeContent) {
  testing::TempDir dir;
  const fs::path empty = dir.path() / "empty.bin";
  std::ofstream(empty, std::ios::binary).close();
  EXPECT_EQ(*sha256_file(empty), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

  // Larger than one 1 MiB read, and not a multiple of it: a million 'a' three times over.
  std::string content(3'000'000, 'a');
  // This is the first byte of the second piece, so pieces that are swapped or lost change the
  // digest. The last piece has 902,848 bytes.
  content[1'048'576] = 'b';
  const fs::path big = dir.path() / "big.bin";
  std::ofstream(big, std::ios::binary) << content;
  EXPECT_EQ(*sha256_file(big), sha256_hex(content));
}

TEST(Sha256, UnreadableFileNamesThePath) {
  testing::TempDir dir;
  // The second path is the folder itself, which exists but cannot be read as a file.
  for (const fs::path& path : {dir.path() / "missing.bin", dir.path()}) {
    auto digest = sha256_file(path);
    ASSERT_FALSE(digest);
    EXPECT_TRUE(digest.error().starts_with("cannot read ")) << digest.error();
    EXPECT_NE(digest.error().find("(os error "), std::string::npos) << digest.error();
  }
}

}  // namespace
}  // namespace tavo
