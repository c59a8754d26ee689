/*
 * Pins down the canonical JSON form byte for byte, since signatures are made over that text. The
 * tree writer is checked against literal expected strings, then the record writers are checked
 * against the tree writer, and finally the piecewise writer and the in-place comparison are
 * checked against the record writers. A fault in the tree writer can therefore show up in the
 * later record tests too.
 */
#include "manifest/canonical.h"

#include <gtest/gtest.h>

#include <string>

namespace manifest {
namespace {

using nlohmann::json;

// A refused value is recorded as a failure and yields "", so the calling test goes on to its next
// expectation instead of dereferencing an empty result.
std::string canonical(const json& value) {
  auto text = canonical_json(value);
  EXPECT_TRUE(text) << "FloatError";
  return text ? *text : "";
}

TEST(CanonicalJson, Scalars) {
  EXPECT_EQ(canonical(json::object()), "{}");
  EXPECT_EQ(canonical(json::array()), "[]");
  EXPECT_EQ(canonical(""), "\"\"");
  EXPECT_EQ(canonical(nullptr), "null");
  EXPECT_EQ(canonical(true), "true");
  EXPECT_EQ(canonical(false), "false");
  EXPECT_EQ(canonical(0u), "0");
  EXPECT_EQ(canonical(0), "0");
  // The largest 64-bit unsigned value. A writer that went through double would round it to
  // 18446744073709551616.
  EXPECT_EQ(canonical(18446744073709551615u), "18446744073709551615");
  EXPECT_EQ(canonical(-5), "-5");
  EXPECT_EQ(canonical(INT64_MIN), "-9223372036854775808");
}

TEST(CanonicalJson, KeysInByteOrderAtEveryLevel) {
  EXPECT_EQ(canonical(json::parse(R"({"b":1,"ab":2,"a":3})")), R"({"a":3,"ab":2,"b":1})");
  EXPECT_EQ(canonical(json::parse(R"({"a":1,"Z":2})")), R"({"Z":2,"a":1})");
  // Bytes must compare as unsigned: the key starting with C3 sorts after "~" (7E). With signed
  // chars it would come first.
  EXPECT_EQ(canonical(json::parse("{\"\xC3\xA9t\xC3\xA9\":1,\"z\":2,\"~\":3}")),
            "{\"z\":2,\"~\":3,\"\xC3\xA9t\xC3\xA9\":1}");
  EXPECT_EQ(canonical(json::parse(R"({"o":{"y":[{"d":1,"c":2}],"x":0},"a":[3,1,2]})")),
            R"({"a":[3,1,2],"o":{"x":0,"y":[{"c":2,"d":1}]}})");
  // An ordered tree is sorted the same way.
  nlohmann::ordered_json ordered = {{"b", 1}, {"a", {{"d", 1}, {"c", 2}}}};
  // ordered_json keeps insertion order, unlike json, whose object is already sorted, so here the
  // sorting has to come from the writer.
  EXPECT_EQ(*canonical_json(ordered), R"({"a":{"c":2,"d":1},"b":1})");
}

TEST(CanonicalJson, StringEscapes) {
  EXPECT_EQ(canonical("\x0b"), R"("\u000b")");
  EXPECT_EQ(canonical("\x1f\x01"), R"("\u001f\u0001")");
  // The length is given explicitly because a plain literal would stop at the NUL and test an empty
  // string.
  EXPECT_EQ(canonical(std::string("\0", 1)), R"("\u0000")");
  EXPECT_EQ(canonical("\b\t\n\f\r"), R"("\b\t\n\f\r")");
  EXPECT_EQ(canonical("\"\\"), R"("\"\\")");
  // DEL is above the C0 range, so it is written as it stands, as are UTF-8 bytes and the slash
  // below.
  EXPECT_EQ(canonical("\x7f"), "\"\x7f\"");
  EXPECT_EQ(canonical("\xC3\xA9"), "\"\xC3\xA9\"");
  EXPECT_EQ(canonical("https://cdn.example.com/a/b/"), R"("https://cdn.example.com/a/b/")");
  EXPECT_EQ(canonical(json::object({{"k\n", "v"}})), R"({"k\n":"v"})");
}

TEST(CanonicalJson, FloatsAreRefusedAtAnyDepth) {
  EXPECT_FALSE(canonical_json(json(1.5)));
  // The type decides, not the value: 0.0 here and 1e3 below are whole numbers but are held as
  // floats.
  EXPECT_FALSE(canonical_json(json(0.0)));
  EXPECT_FALSE(canonical_json(json::parse("[[[1.0]]]")));
  EXPECT_FALSE(canonical_json(json::parse(R"({"a":{"b":[1,2,{"c":1e3}]}})")));
  EXPECT_EQ(FloatError{}.debug(), "FloatError");
}

TEST(CanonicalJson, DeepTreesDoNotUseTheStack) {
  json deep = json::array();
  for (int i = 0; i < 100000; ++i) deep = json::array({std::move(deep)});
  auto text = canonical_json(deep);
  ASSERT_TRUE(text);
  // The loop wraps one empty array 100000 times, making 100001 arrays of two brackets each.
  EXPECT_EQ(text->size(), 200002u);
}

// Values picked to strain the writers: quotes, a tab, a control byte, an empty argument, a
// backslash in a path, the largest size, and a sha256 of "x" that is not 64 hex digits.
Manifest sample_manifest() {
  Manifest m;
  m.schema = 1;
  m.product = "quennith-client";
  m.channel = "pre-alpha";
  m.build = 42;
  m.version = "0.4.2 \"quoted\" caf\xC3\xA9";
  m.commit = "abc123";
  m.config = "Shipping";
  m.issued_at = "2026-10-01T00:00:00Z";
  m.expires_at = "2026-12-01T00:00:00Z";
  m.min_launcher = "0.1.0";
  m.exe = "Game.exe";
  m.args = {"-a", "", "tab\there", "ctl\x01"};
  m.notes_url = std::nullopt;
  m.blob_base = "https://cdn.example.com/blobs/";
  m.total_size = 18446744073709551615u;
  m.files = {{"Game.exe", 18446744073709551615u, std::string(64, 'a')}, {"b\\s", 0, "x"}};
  return m;
}

TEST(CanonicalJson, RecordWritersMatchTheTreeWriter) {
  Manifest m = sample_manifest();
  EXPECT_EQ(canonical_json(m), *canonical_json(to_value(m)));
  // The second round flips both optional fields, so each is written once as null and once as a
  // string, and it also covers empty arrays.
  m.channel.reset();
  m.notes_url = "https://example.com/notes";
  m.args.clear();
  m.files.clear();
  EXPECT_EQ(canonical_json(m), *canonical_json(to_value(m)));

  LauncherRelease r;
  r.schema = 1;
  r.product = "quennith-launcher";
  r.channel = "stable";
  r.version = "0.2.0";
  r.issued_at = "2026-10-01T00:00:00Z";
  r.notes = "line one\nline \"two\"";
  r.installer = {"QuennithSetup.exe", 1234, std::string(64, 'b'), "sig\ntext\n"};
  EXPECT_EQ(canonical_json(r), *canonical_json(to_value(r)));
  EXPECT_EQ(canonical_json(r).substr(0, 33), R"({"channel":"stable","installer":{)");
}

// In pieces, for a manifest large enough to need many, the same bytes.
TEST(CanonicalJson, PiecesMakeTheSameText) {
  Manifest m = sample_manifest();
  for (int i = 0; i < 3000; ++i) {
    m.files.push_back({"Game/Content/f" + std::to_string(i) + ".pak", static_cast<std::uint64_t>(i),
                       std::string(64, 'c')});
  }
  std::string joined;
  std::size_t pieces = 0;
  write_canonical_json(m, [&](std::string_view piece) {
    // An empty piece must not occur: the streamed reader takes one as the end of the text.
    EXPECT_FALSE(piece.empty());
    joined += piece;
    ++pieces;
  });
  EXPECT_EQ(joined, canonical_json(m));
  // Guards the test itself, since a writer that handed over everything at once would match
  // trivially.
  EXPECT_GT(pieces, 3u);
}

TEST(CanonicalJson, ManifestKeyOrder) {
  const std::string text = canonical_json(sample_manifest());
  const char* keys[] = {"args",    "blob_base", "build",        "channel",
                        "commit",  "config",    "exe",          "expires_at",
                        "files",   "issued_at", "min_launcher", "notes_url",
                        "product", "schema",    "total_size",   "version"};
  // Each search starts at the previous key's position, so a key that came too early in the text is
  // not found. The streamed reader expects this same order.
  std::size_t at = 0;
  for (const char* key : keys) {
    const std::size_t found = text.find(std::string("\"") + key + "\":", at);
    ASSERT_NE(found, std::string::npos) << key;
    at = found;
  }
  EXPECT_NE(text.find(R"({"path":"Game.exe","sha256":")"), std::string::npos);
  EXPECT_NE(text.find(R"("channel":"pre-alpha")"), std::string::npos);
  EXPECT_NE(text.find(R"("notes_url":null)"), std::string::npos);
}

// The comparison in place decides exactly as writing the form out and
// comparing would, whichever byte differs, and for a text that stops early or
// goes on.
TEST(CanonicalJson, ComparisonInPlaceAgreesWithTheWrittenForm) {
  const Manifest m = sample_manifest();
  const std::string text = canonical_json(m);
  EXPECT_TRUE(is_canonical_json(m, text));
  EXPECT_FALSE(is_canonical_json(m, ""));
  EXPECT_FALSE(is_canonical_json(m, text.substr(0, text.size() - 1)));
  EXPECT_FALSE(is_canonical_json(m, text + " "));
  EXPECT_FALSE(is_canonical_json(m, text + "}"));
  for (std::size_t at = 0; at < text.size(); ++at) {
    std::string changed = text;
    // The replacement depends on the current byte so that the text really changes at each
    // position, even where it already holds an x.
    changed[at] = changed[at] == 'x' ? 'y' : 'x';
    EXPECT_FALSE(is_canonical_json(m, changed)) << at;
  }
  Manifest other = m;
  // Now the record differs and the text stays: with one file fewer, the old text must no longer
  // match.
  other.files.pop_back();
  EXPECT_FALSE(is_canonical_json(other, text));
  EXPECT_TRUE(is_canonical_json(other, canonical_json(other)));
}

}  // namespace
}  // namespace manifest
