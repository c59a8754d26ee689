/*
 * Covers reading JSON text into a manifest, a file entry or the short Head. The manifest and file
 * entry readers are strict, and their messages are compared down to line and column. read_head
 * skips unknown values and answers with a Head or nothing, with a limit on how deeply the skipped
 * values may nest.
 */
#include "manifest/reading.h"

#include <gtest/gtest.h>

#include <string>

#include "fixture.h"
#include "manifest/canonical.h"

namespace manifest {
namespace {

TEST(ReadManifest, ReadsTheCanonicalForm) {
  Manifest m = test::valid_manifest();
  // With the optional fields unset, the round trip also shows that absence survives writing and
  // reading.
  m.channel.reset();
  m.notes_url.reset();
  auto read = read_manifest_json(canonical_json(m));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, m);
  EXPECT_FALSE(read->channel.has_value());
}

TEST(ReadManifest, MissingOptionalKeysReadAsAbsent) {
  const std::string text = canonical_json(test::valid_manifest());
  std::string without = text;
  // 22 is the length of the searched text including its comma: 9 + 1 + 11 + 1. If the fixture's
  // channel changed, find would give npos and erase would throw.
  without.erase(without.find("\"channel\":\"pre-alpha\","), 22);
  auto read = read_manifest_json(without);
  ASSERT_TRUE(read) << read.error();
  EXPECT_FALSE(read->channel.has_value());
}

TEST(ReadManifest, FirstMissingKeyInDeclarationOrder) {
  // Neither product nor files: product is named, being declared first.
  EXPECT_EQ(read_manifest_json(R"({"schema":1,"channel":null})").error(),
            "missing field `product` at line 1 column 27");
}

TEST(ReadManifest, PrettyTextsCountLines) {
  // Column 10 is the closing quote of the second key: two spaces and eight characters.
  EXPECT_EQ(read_manifest_json("{\n  \"schema\": 1,\n  \"schema\": 1\n}").error(),
            "duplicate field `schema` at line 3 column 10");
}

TEST(ReadFileEntry, Shape) {
  // The keys stand in another order than the struct's fields, which the object form allows and the
  // array form below does not.
  auto entry = read_file_entry_json(R"({"sha256":"ab","size":7,"path":"a/b"})");
  ASSERT_TRUE(entry) << entry.error();
  EXPECT_EQ(*entry, (FileEntry{"a/b", 7, "ab"}));
  EXPECT_TRUE(read_file_entry_json(R"(["a",1,"b"])"));
  EXPECT_EQ(read_file_entry_json(R"(["a",1])").error(),
            "invalid length 2, expected struct FileEntry with 3 elements at line 1 column 7");
  EXPECT_EQ(read_file_entry_json(R"({"path":"a","size":1})").error(),
            "missing field `sha256` at line 1 column 21");
  EXPECT_EQ(read_file_entry_json("null").error(),
            "invalid type: null, expected struct FileEntry at line 1 column 4");
}

TEST(ReadHead, IsLenient) {
  const auto head =
      read_head(R"({"a":{"b":[1,2,{"c":null}]},"schema":2,"z":"","min_launcher":"9"})");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->schema, 2u);
  EXPECT_EQ(head->min_launcher, "9");
  EXPECT_EQ(read_head(R"([1,"0.1.0"])"), (Head{1, "0.1.0"}));
  EXPECT_EQ(read_head(canonical_json(test::valid_manifest())), (Head{1, "0.1.0"}));
}

TEST(ReadHead, FailsSilently) {
  // Among the faults are a number as min_launcher, text after the object, a repeated key, a byte
  // order mark and 4294967296, which is 2^32 and one too large for 32 bits.
  for (const char* text : {
           R"({"schema":1,"min_launcher":0})",
           R"({"schema":1,"min_launcher":"x"}x)",
           R"({"schema":1})",
           R"({"schema":1,"min_launcher":"x","schema":1})",
           R"({"schema":4294967296,"min_launcher":"x"})",
           R"({"schema":-1,"min_launcher":"x"})",
           R"([1,"x",3])",
           R"([1])",
           "\xEF\xBB\xBF{\"schema\":1,\"min_launcher\":\"x\"}",
           "",
           "{",
       }) {
    EXPECT_FALSE(read_head(text)) << text;
  }
  // Whitespace around the object is accepted, unlike the stray "x" above.
  EXPECT_TRUE(read_head("  {\"schema\":1,\"min_launcher\":\"x\"}\r\n\t "));
}

TEST(ReadHead, SkippedValuesCountTowardsTheNestingLimit) {
  const auto with_nested = [](std::size_t levels, std::string_view filler = "") {
    return "{\"schema\":2,\"min_launcher\":\"x\",\"deep\":" + std::string(levels, '[') +
           std::string(filler) + std::string(levels, ']') + "}";
  };
  EXPECT_TRUE(read_head(with_nested(126)));  // 127 levels with the object
  // One level more makes 128 with the object, which is refused.
  EXPECT_FALSE(read_head(with_nested(127)));
  EXPECT_FALSE(read_head(with_nested(5000)));
  // Brackets inside strings are text.
  EXPECT_TRUE(read_head(with_nested(1, "\"" + std::string(300, '[') + "\\\"\"")));
}

}  // namespace
}  // namespace manifest
