#include "manifest/file_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"
#include "manifest/canonical.h"
#include "manifest/reading.h"
#include "manifest/verify.h"

namespace manifest {
namespace {

using test::Publisher;
using test::valid_manifest;

std::string digest_text(int seed) {
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  std::uint64_t x = static_cast<std::uint64_t>(seed) * 0x9E3779B97F4A7C15ull + 1;
  for (int j = 0; j < 64; ++j) {
    x ^= x >> 13, x *= 0xff51afd7ed558ccdull;
    text += kHex[x & 15];
  }
  return text;
}

std::vector<FileEntry> many_entries(int count) {
  std::vector<FileEntry> entries;
  entries.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    entries.push_back(
        {"Game/Content/d" + std::to_string(i / 1000) + "/f" + std::to_string(i) + ".pak",
         static_cast<std::uint64_t>(i) * 4099, digest_text(i)});
  }
  return entries;
}

// Whatever goes in comes out the same, field by field and in order: the
// digests as their bytes and the texts that are no digest as they were.
TEST(FileTable, GivesBackWhatItWasGiven) {
  struct Case {
    const char* name;
    std::vector<FileEntry> entries;
  };
  const std::vector<Case> cases = {
      {"empty", {}},
      {"one", {{"Game.exe", 7, digest_text(1)}}},
      {"empty path and size 0", {{"", 0, digest_text(2)}, {"b", 0, digest_text(3)}}},
      {"long paths",
       {{std::string(4000, 'p'), 1, digest_text(4)},
        {"x", 2, digest_text(5)},
        {std::string(70000, 'q') + "/end", UINT64_MAX, digest_text(6)}}},
      {"paths beyond ASCII and escapes", {{"caf\xC3\xA9/\"a\"\\b\n", 3, digest_text(7)}}},
      {"no digests",
       {{"a", 1, std::string(63, 'b') + "B"},
        {"b", 2, ""},
        {"c", 3, digest_text(8)},
        {"d", 4, "not a digest at all"},
        {"e", 5, std::string(65, 'a')}}},
      {"100,000 files", many_entries(100000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FileTable table(c.entries);
    ASSERT_EQ(table.size(), c.entries.size());
    EXPECT_EQ(table.empty(), c.entries.empty());
    EXPECT_EQ(table.entries(), c.entries);
    // One look per field and file, told only where it differs: a table of
    // 100,000 files would drown the log in passing checks.
    std::size_t i = 0;
    for (const FileView file : table) {
      const FileEntry& entry = c.entries[i];
      const std::optional<FileDigest> digest = FileDigest::from_hex(entry.sha256);
      const bool same =
          file.path == entry.path && table.path(i) == entry.path && file.size == entry.size &&
          table.size_of(i) == entry.size && file.sha256() == entry.sha256 &&
          file.has_digest() == digest.has_value() && file.entry() == entry &&
          (!digest ||
           (file.digest == *digest && table.digest(i) == *digest && digest->hex() == entry.sha256));
      if (!same) {
        ADD_FAILURE() << "file " << i << ": " << entry.path;
        break;
      }
      ++i;
    }
    EXPECT_EQ(i, c.entries.size());
  }
}

TEST(FileDigest, OnlyTheOneTextOfADigest) {
  const std::string good = digest_text(9);
  ASSERT_TRUE(FileDigest::from_hex(good));
  EXPECT_EQ(FileDigest::from_hex(good)->hex(), good);
  EXPECT_EQ(FileDigest::from_hex(std::string(64, '0'))->bytes, (std::array<std::uint8_t, 32>{}));
  EXPECT_EQ(FileDigest::from_hex(std::string(64, 'f'))->key(), std::string(32, '\xff'));
  for (const std::string& bad :
       {std::string(), good.substr(1), good + "0", std::string(63, 'a') + "A",
        std::string(63, 'a') + "g", std::string(63, 'a') + " ", std::string(64, 'F')}) {
    EXPECT_FALSE(FileDigest::from_hex(bad)) << bad;
  }
}

// Tables are equal exactly when their files are, in the same order.
TEST(FileTable, Equality) {
  const FileTable base = {{"a", 1, digest_text(1)}, {"bc", 2, digest_text(2)}};
  struct Case {
    const char* name;
    FileTable other;
    bool equal;
  };
  const std::vector<Case> cases = {
      {"same", {{"a", 1, digest_text(1)}, {"bc", 2, digest_text(2)}}, true},
      {"a path split otherwise", {{"ab", 1, digest_text(1)}, {"c", 2, digest_text(2)}}, false},
      {"another size", {{"a", 1, digest_text(1)}, {"bc", 3, digest_text(2)}}, false},
      {"another digest", {{"a", 1, digest_text(1)}, {"bc", 2, digest_text(3)}}, false},
      {"a text for a digest", {{"a", 1, digest_text(1)}, {"bc", 2, "x"}}, false},
      {"another order", {{"bc", 2, digest_text(2)}, {"a", 1, digest_text(1)}}, false},
      {"one file less", {{"a", 1, digest_text(1)}}, false},
      {"empty", {}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(base == c.other, c.equal) << c.name;
    EXPECT_EQ(c.other == base, c.equal) << c.name;
  }
  EXPECT_EQ(FileTable({{"a", 1, "x"}}), FileTable({{"a", 1, "x"}}));
  EXPECT_NE(FileTable({{"a", 1, "x"}}), FileTable({{"a", 1, "y"}}));
}

// The changes a record built by hand needs leave the table as one built
// with the changed entries from the start.
TEST(FileTable, ChangesAsIfBuiltChanged) {
  std::vector<FileEntry> entries = {
      {"first", 1, digest_text(1)}, {"second", 2, digest_text(2)}, {"third", 3, digest_text(3)}};
  FileTable table(entries);
  table.set_path(1, "a much longer second path");
  table.set_size(2, 30);
  table.set_sha256(0, "odd");
  table.set_sha256(2, std::string(64, 'C'));
  entries[1].path = "a much longer second path";
  entries[2].size = 30;
  entries[0].sha256 = "odd";
  entries[2].sha256 = std::string(64, 'C');
  EXPECT_EQ(table, FileTable(entries));
  table.set_path(1, "2");
  table.set_sha256(0, digest_text(1));
  entries[1].path = "2";
  entries[0].sha256 = digest_text(1);
  EXPECT_EQ(table, FileTable(entries));
  table.pop_back();
  entries.pop_back();
  EXPECT_EQ(table, FileTable(entries));
  table.push_back({"fourth", 4, "odd again"});
  entries.push_back({"fourth", 4, "odd again"});
  EXPECT_EQ(table, FileTable(entries));
  table.clear();
  EXPECT_EQ(table, FileTable());
}

// A manifest's table written in canonical form and read back is the same
// table, and the text the same bytes: for files whose digests are digests
// and for those whose are not, through the reader and through the proof.
// Sizes that do not fit 32 bits are kept beside the entries; every way of
// changing a table keeps them with their files.
TEST(FileTable, SizesOf4GiBAndMoreStayWithTheirFiles) {
  const std::string digest(64, 'a');
  constexpr std::uint64_t kFour = std::uint64_t{1} << 32;
  FileTable table = {{"a", 1, digest}, {"b", kFour - 1, digest}, {"c", UINT64_MAX, digest}};
  EXPECT_EQ(table.size_of(0), 1u);
  EXPECT_EQ(table.size_of(1), kFour - 1);
  EXPECT_EQ(table.size_of(2), UINT64_MAX);
  EXPECT_EQ(table[2].size, UINT64_MAX);

  table.set_size(0, kFour + 7);
  table.set_size(2, 5);
  EXPECT_EQ(table.size_of(0), kFour + 7);
  EXPECT_EQ(table.size_of(1), kFour - 1);
  EXPECT_EQ(table.size_of(2), 5u);

  table.pop_back();
  table.add("d", kFour, digest);
  EXPECT_EQ(table.size_of(2), kFour);
  const FileTable same = {{"a", kFour + 7, digest}, {"b", kFour - 1, digest}, {"d", kFour, digest}};
  EXPECT_EQ(table, same);
  FileTable other = same;
  other.set_size(1, 3);
  EXPECT_NE(table, other);
  other.set_size(1, kFour - 1);
  EXPECT_EQ(table, other);

  table.pop_back();
  table.add("d", 2, digest);
  EXPECT_EQ(table.size_of(2), 2u);
  table.clear();
  table.add("e", 9, digest);
  EXPECT_EQ(table.size_of(0), 9u);
}

TEST(FileTable, CanonicalRoundTripByteForByte) {
  const Publisher p;
  struct Case {
    const char* name;
    std::vector<FileEntry> entries;
  };
  const std::vector<Case> cases = {
      {"none", {}},
      {"the valid manifest's", valid_manifest().files.entries()},
      {"no digests", {{"a", 1, "B"}, {"b\\\"c", 2, ""}, {"c", 3, digest_text(1)}}},
      {"5,000 files", many_entries(5000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Manifest m = valid_manifest();
    m.files = FileTable(c.entries);
    std::string expected = "\"files\":[";
    for (std::size_t i = 0; i < c.entries.size(); ++i) {
      if (i > 0) expected += ',';
      expected += *canonical_json(to_value(c.entries[i]));
    }
    expected += "],";
    const std::string text = canonical_json(m);
    EXPECT_NE(text.find(expected), std::string::npos);
    EXPECT_EQ(text, *canonical_json(to_value(m)));
    auto read = read_manifest_json(text);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->files, m.files);
    EXPECT_EQ(canonical_json(*read), text);
    EXPECT_TRUE(is_canonical_json(*read, text));
  }
  // A large build proven whole and in pieces gives the table it was made
  // of, and its text again.
  Manifest m = valid_manifest();
  std::vector<FileEntry> entries = many_entries(20000);
  entries.front() = {m.exe, 1, digest_text(0)};
  m.files = FileTable(entries);
  m.total_size = 0;
  for (const FileEntry& e : entries) m.total_size += e.size;
  const std::string text = canonical_json(m);
  const std::string signature = p.sign(text);
  auto whole = verify_manifest(text, signature, p.keys, p.own);
  ASSERT_TRUE(whole) << whole.error().message();
  EXPECT_EQ(whole->files, m.files);
  const std::optional<Manifest> pieces = test::streamed(text, signature, p, 65536);
  ASSERT_TRUE(pieces);
  EXPECT_EQ(pieces->files, m.files);
  EXPECT_EQ(canonical_json(*pieces), text);
}

}  // namespace
}  // namespace manifest
