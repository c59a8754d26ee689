/*
 * Runs verify_files against real files on disk and checks its answer, its error and the bytes it
 * reports as hashed. A test fills a Files through add(), which records what the manifest expects
 * and separately puts matching, altered or unreachable data in place. verify() then passes those
 * expectations on through checks() and gathers an Outcome. The disk is not touched by verify()
 * itself, so a test can remove a file between two runs on the same Files.
 */
#include "engine/verify_files.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/hash.h"
#include "testsupport/temp_folder.h"

namespace engine {
namespace {

using testsupport::TempFolder;
using testsupport::write_file;

// A file as the verification sees it, and what is on disk at its place.
enum class Disk : std::uint8_t {
  Good,      // the manifest's content
  Wrong,     // another content of the same size
  Unusable,  // a name too long to be looked at
};

// Index i in each vector describes file i, so add() has to push to all four; their sizes agree
// only once it returns.
struct Files {
  TempFolder dir;
  std::vector<std::string> contents;
  std::vector<std::string> digests;
  std::vector<bool> proven;
  std::vector<bool> unusable;

  void add(Disk disk, std::string content = "", bool is_proven = false) {
    const std::size_t i = contents.size();
    if (content.empty()) content = "content of file " + std::to_string(i);
    digests.push_back(Sha256::hex_of(content));
    proven.push_back(is_proven);
    // Pushed before the branches below, because place(i) reads unusable[i].
    unusable.push_back(disk == Disk::Unusable);
    if (disk == Disk::Unusable) {
      // The name is looked up, and refused, only in a folder that exists.
      std::filesystem::create_directories(place(i).parent_path());
    } else {
      std::string on_disk = content;
      // Flipping one bit keeps the size equal to the expected one, so only the digest can give the
      // change away.
      if (disk == Disk::Wrong) on_disk[0] = static_cast<char>(on_disk[0] ^ 1);
      write_file(place(i), on_disk);
    }
    contents.push_back(std::move(content));
  }

  std::filesystem::path place(std::size_t i) const {
    // 300 characters exceed the 255-byte limit common file systems put on a name, so the lookup
    // fails instead of finding the file missing.
    return dir / ("f" + std::to_string(i)) / (unusable[i] ? std::string(300, 'n') : "data");
  }

  FileToCheck checks() const {
    // Captures this, so the Files must outlive the returned function. The digest is dereferenced
    // unchecked, relying on digests holding only output of Sha256::hex_of.
    return [this](std::size_t i) {
      return FileCheck{place(i), contents[i].size(), *manifest::FileDigest::from_hex(digests[i]),
                       proven[i]};
    };
  }
};

struct Outcome {
  base::Result<std::vector<std::size_t>, EngineError> answer;
  std::uint64_t hashed = 0;
};

Outcome verify(const Files& files, OnMismatch on_mismatch, bool cancelled = false) {
  std::atomic<bool> cancel{cancelled};
  std::uint64_t hashed = 0;
  auto answer = verify_files(
      files.contents.size(), files.checks(), cancel, [&](std::uint64_t n) { hashed += n; },
      on_mismatch);
  return {std::move(answer), hashed};
}

std::filesystem::path folder_of(const Files& files, std::size_t i) {
  return files.place(i).parent_path();
}

TEST(VerifyFiles, ListsTheMismatchesInOrderAndCountsEveryByte) {
  Files files;
  std::uint64_t total = 0;
  for (int i = 0; i < 40; ++i) {
    files.add(i == 7 || i == 31 ? Disk::Wrong : Disk::Good);
    total += files.contents.back().size();
  }
  // The two wrong files count as well: 10 files of 17 bytes and 30 of 18 make 710.
  const Outcome collected = verify(files, OnMismatch::Collect);
  ASSERT_TRUE(collected.answer);
  EXPECT_EQ(*collected.answer, (std::vector<std::size_t>{7, 31}));
  EXPECT_EQ(collected.hashed, total);

  const Outcome stopped = verify(files, OnMismatch::Stop);
  ASSERT_TRUE(stopped.answer);
  // File 31 is wrong too, but Stop reports just the first in order.
  EXPECT_EQ(*stopped.answer, std::vector<std::size_t>{7});
}

// The first file in order decides, however long it takes: a big file at
// the front is still being hashed when file 5, whose place cannot be looked
// at, has failed.
TEST(VerifyFiles, TheEarliestFailureInOrderDecides) {
  const std::string big(kHashBlockBytes * 48, 'b');
  struct Case {
    const char* name;
    Disk first;
    OnMismatch on_mismatch;
    std::optional<std::size_t> error_of;  // else the answer is `listed`
    std::vector<std::size_t> listed;
  };
  const std::vector<Case> cases = {
      {"a first mismatch ends it before the later error",
       Disk::Wrong,
       OnMismatch::Stop,
       std::nullopt,
       {0}},
      {"a first mismatch collected, then the later error", Disk::Wrong, OnMismatch::Collect, 5, {}},
      {"a good first file, then the later error", Disk::Good, OnMismatch::Stop, 5, {}},
      {"an error first is the answer", Disk::Unusable, OnMismatch::Collect, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Files files;
    files.add(c.first, big);
    // File 5 fails in every case, so when the first file is unusable too, two errors compete and
    // file 0 must win.
    for (int i = 1; i < 12; ++i) files.add(i == 5 ? Disk::Unusable : Disk::Good);
    const Outcome outcome = verify(files, c.on_mismatch);
    if (c.error_of) {
      ASSERT_FALSE(outcome.answer) << testing::PrintToString(*outcome.answer);
      EXPECT_EQ(outcome.answer.error().kind(), ErrorKind::Io);
      // The folder tells which file failed: among these 12, "f0" and "f5" begin no other folder's
      // name, as "f1" does "f10".
      EXPECT_NE(outcome.answer.error().message().find(folder_of(files, *c.error_of).string()),
                std::string::npos)
          << outcome.answer.error().message();
    } else {
      ASSERT_TRUE(outcome.answer) << outcome.answer.error().message();
      EXPECT_EQ(*outcome.answer, c.listed);
    }
  }
}

TEST(VerifyFiles, ProvenFilesAreOnlyLookedAt) {
  Files files;
  files.add(Disk::Wrong, "", true);  // proven: its content is not read again
  files.add(Disk::Good);
  const Outcome outcome = verify(files, OnMismatch::Collect);
  ASSERT_TRUE(outcome.answer);
  EXPECT_TRUE(outcome.answer->empty());
  // Proven bytes still count as hashed: 17 + 17 = 34.
  EXPECT_EQ(outcome.hashed, files.contents[0].size() + files.contents[1].size());

  // Gone since it was moved in: a mismatch.
  std::filesystem::remove(files.place(0));
  const Outcome gone = verify(files, OnMismatch::Collect);
  ASSERT_TRUE(gone.answer);
  EXPECT_EQ(*gone.answer, std::vector<std::size_t>{0});
}

TEST(VerifyFiles, ASetCancelFlagEndsBeforeAnyRead) {
  Files files;
  for (int i = 0; i < 10; ++i) files.add(Disk::Good);
  const Outcome outcome = verify(files, OnMismatch::Collect, true);
  ASSERT_FALSE(outcome.answer);
  EXPECT_EQ(outcome.answer.error().kind(), ErrorKind::Cancelled);
  EXPECT_EQ(outcome.hashed, 0u);
}

TEST(VerifyFiles, NoFilesNoWork) {
  Files files;
  const Outcome outcome = verify(files, OnMismatch::Stop);
  ASSERT_TRUE(outcome.answer);
  EXPECT_TRUE(outcome.answer->empty());
}

}  // namespace
}  // namespace engine
