/*
 * Checks hash_file(), which hashes a file block by block with a callback after each block, and
 * verify_file(), which compares type and size before it spends time on hashing. Both take the same
 * cancel flag and callback, so the tests watch the callback to learn whether, and how far, a file
 * was read.
 */
#include "engine/hash.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/verify_file.h"
#include "testsupport/temp_folder.h"

namespace engine {
namespace {

using testsupport::TempFolder;
using testsupport::write_file;

constexpr const char* kEmptySha =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// The callback receives the length of the block, not a running total. A file of two and a half
// blocks reports full, full and half, and a caller has to add them up.
TEST(HashFile, KnownDigestsAndOneCallbackPerBlock) {
  TempFolder dir;
  std::atomic<bool> cancel{false};
  write_file(dir / "abc", "abc");
  std::vector<std::uint64_t> blocks;
  auto digest = hash_file(dir / "abc", cancel, [&](std::uint64_t n) { blocks.push_back(n); });
  ASSERT_TRUE(digest);
  EXPECT_EQ(*digest, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(blocks, std::vector<std::uint64_t>{3});

  const std::string big(kHashBlockBytes * 2 + kHashBlockBytes / 2, 'q');
  write_file(dir / "big", big);
  blocks.clear();
  digest = hash_file(dir / "big", cancel, [&](std::uint64_t n) { blocks.push_back(n); });
  ASSERT_TRUE(digest);
  EXPECT_EQ(*digest, Sha256::hex_of(big));
  EXPECT_EQ(blocks,
            (std::vector<std::uint64_t>{kHashBlockBytes, kHashBlockBytes, kHashBlockBytes / 2}));
}

TEST(HashFile, EmptyFileNeverCallsBack) {
  TempFolder dir;
  std::atomic<bool> cancel{false};
  write_file(dir / "empty", "");
  int calls = 0;
  auto digest = hash_file(dir / "empty", cancel, [&](std::uint64_t) { ++calls; });
  ASSERT_TRUE(digest);
  EXPECT_EQ(*digest, kEmptySha);
  EXPECT_EQ(calls, 0);
}

// With the flag already up, no block is read. In the second part it goes up during the second
// callback, so the third block is not hashed and the count stays at 2.
TEST(HashFile, CancelIsReadBeforeEveryBlock) {
  TempFolder dir;
  write_file(dir / "f", std::string(kHashBlockBytes * 3, 'x'));
  std::atomic<bool> cancel{true};
  int calls = 0;
  auto digest = hash_file(dir / "f", cancel, [&](std::uint64_t) { ++calls; });
  ASSERT_FALSE(digest);
  EXPECT_EQ(digest.error().kind(), ErrorKind::Cancelled);
  EXPECT_EQ(calls, 0);

  cancel = false;
  digest = hash_file(dir / "f", cancel, [&](std::uint64_t) {
    if (++calls == 2) cancel = true;
  });
  ASSERT_FALSE(digest);
  EXPECT_EQ(digest.error().kind(), ErrorKind::Cancelled);
  EXPECT_EQ(calls, 2);
}

TEST(HashFile, ErrorsNameTheActionAndPath) {
  TempFolder dir;
  std::atomic<bool> cancel{false};
  auto missing = hash_file(dir / "missing", cancel, {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(),
            "opening " + (dir / "missing").string() + ": No such file or directory (os error 2)");
  // On Linux a folder can be opened for reading and fails at the first read, so its message begins
  // with "reading" where the missing file's begins with "opening".
  std::filesystem::create_directory(dir / "folder");
  auto folder = hash_file(dir / "folder", cancel, {});
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().message(),
            "reading " + (dir / "folder").string() + ": Is a directory (os error 21)");
}

// A mismatch is a successful result holding false, not an error. "changed" has the same 9 bytes in
// length as "good", so only its hash gives it away, while "longer" is turned down by size, unread.
// The link is refused although its target would match.
TEST(VerifyFile, OnlyAPlainFileOfTheRightSizeIsHashed) {
  TempFolder dir;
  std::atomic<bool> cancel{false};
  const std::string bytes = "game data";
  const std::string sha = Sha256::hex_of(bytes);
  write_file(dir / "good", bytes);
  write_file(dir / "longer", bytes + "!");
  write_file(dir / "changed", "game dat4");
  std::filesystem::create_directory(dir / "folder");
  std::filesystem::create_symlink(dir / "good", dir / "link");

  struct Case {
    const char* name;
    bool expected;
    bool hashed;
  };
  const std::vector<Case> cases = {
      {"good", true, true},      {"changed", false, true}, {"longer", false, false},
      {"missing", false, false}, {"folder", false, false}, {"link", false, false},
  };
  for (const auto& c : cases) {
    bool hashed = false;
    auto result =
        verify_file(dir / c.name, bytes.size(), sha, cancel, [&](std::uint64_t) { hashed = true; });
    ASSERT_TRUE(result) << c.name << ": " << result.error().message();
    EXPECT_EQ(*result, c.expected) << c.name;
    EXPECT_EQ(hashed, c.hashed) << c.name;
  }
}

// Cancelling must come back as an error: a plain false would make an unchecked file look damaged.
TEST(VerifyFile, CancelComesBackAsCancelled) {
  TempFolder dir;
  write_file(dir / "f", "x");
  std::atomic<bool> cancel{true};
  auto result = verify_file(dir / "f", 1, Sha256::hex_of("x"), cancel, {});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), ErrorKind::Cancelled);
}

}  // namespace
}  // namespace engine
