/*
 * Drives verify_manifest with manifests signed on the spot and compares the result with "ok" or
 * with the exact refusal text. Most cases go through outcome(), which starts from a valid manifest
 * or a given text, signs it and verifies it, so the signature holds and a later step has to speak.
 * The tests also pin which step speaks first: the signature, then the early look at schema and
 * min_launcher, then the strict reading of the JSON. Further tests cover the canonical form,
 * signatures made by the minisign tool, and the helpers is_loopback and check_args.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fixture.h"
#include "manifest/canonical.h"
#include "manifest/manifest.h"
#include "testsigner/minisign_tool.h"
#include "url/url.h"

namespace manifest {
namespace {

using test::Publisher;
using test::replaced;
using test::valid_manifest;

// "ok", or the refusal's display text.
std::string outcome(const Publisher& p, const std::string& text) {
  test::expect_streamed_agrees(p, text, p.sign(text));
  auto result = verify_manifest(text, p.sign(text), p.keys, p.own);
  // Has to return before the dereference below, as a refused result holds no manifest.
  if (!result) return result.error().message();
  // Whatever is accepted writes back to exactly its bytes.
  EXPECT_EQ(canonical_json(*result), text);
  return "ok";
}

// Applies the change to a fresh valid manifest, so cases can't affect one another. The changed
// manifest is written in canonical form and signed afterwards, which leaves the changed value as
// the one reason for a refusal.
std::string outcome(const Publisher& p, const std::function<void(Manifest&)>& change) {
  Manifest m = valid_manifest();
  change(m);
  return outcome(p, canonical_json(m));
}

TEST(VerifyManifest, AcceptsAValidManifestAsRead) {
  const Publisher p;
  const std::string text = canonical_json(valid_manifest());
  // Calls verify_manifest directly because outcome() gives back text, while this test needs the
  // manifest that was read.
  auto result = verify_manifest(text, p.sign(text), p.keys, p.own);
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(*result, valid_manifest());
  // The entry has to exist before its size is read on the next line.
  ASSERT_TRUE(exe_entry(*result));
  EXPECT_EQ(exe_entry(*result)->size, 1000u);
}

// One row of the rule table: the name shows up in a failure message, and change edits a fresh
// valid manifest before it is signed.
struct RuleCase {
  const char* name;
  std::function<void(Manifest&)> change;
  std::string expected;
};

// Limits are tested from both sides where they exist: 32 and 33 characters for a channel, 64 and
// 65 for version and commit, 64 and 65 args, 1024 and 1025 bytes in one arg. Rows that break two
// rules at once pin the order of the checks, because the text of the earlier rule must come out.
TEST(VerifyManifest, FieldRules) {
  const Publisher p;
  const std::string bad_channel = "invalid manifest: bad channel name";
  const std::string bad_version = "invalid manifest: bad version";
  const std::string bad_args = "invalid manifest: bad args";
  // Some rows are less plain than they look. A version may hold U+00A0 or U+202E but no control
  // character, whether tab, DEL or U+0085. A min_launcher of 0.1.1+hotfix counts as newer than
  // 0.1.1, so build metadata takes part in the comparison, although precedence in Semantic
  // Versioning ignores it. An expires_at equal to issued_at is refused, and one second later is
  // enough.
  const std::vector<RuleCase> cases = {
      {"schema 0", [](Manifest& m) { m.schema = 0; }, "invalid manifest: unknown schema"},
      {"product", [](Manifest& m) { m.product = "quennith-launcher"; },
       "invalid manifest: wrong product"},
      {"product case", [](Manifest& m) { m.product = "Quennith-client"; },
       "invalid manifest: wrong product"},
      {"channel null", [](Manifest& m) { m.channel.reset(); }, "ok"},
      {"channel 32", [](Manifest& m) { m.channel = std::string(32, 'a'); }, "ok"},
      {"channel digits", [](Manifest& m) { m.channel = "0-dev-"; }, "ok"},
      {"channel -pre", [](Manifest& m) { m.channel = "-pre"; }, bad_channel},
      {"channel Pre", [](Manifest& m) { m.channel = "Pre-alpha"; }, bad_channel},
      {"channel empty", [](Manifest& m) { m.channel = ""; }, bad_channel},
      {"channel 33", [](Manifest& m) { m.channel = std::string(33, 'a'); }, bad_channel},
      {"channel dot", [](Manifest& m) { m.channel = "a.b"; }, bad_channel},
      {"build 0", [](Manifest& m) { m.build = 0; }, "invalid manifest: build must be positive"},
      {"build max", [](Manifest& m) { m.build = UINT64_MAX; }, "ok"},
      {"version 64", [](Manifest& m) { m.version = std::string(64, 'v'); }, "ok"},
      {"version unicode", [](Manifest& m) { m.version = "1.0 \xC2\xA0\xE2\x80\xAE x"; }, "ok"},
      {"version 65", [](Manifest& m) { m.version = std::string(65, 'v'); }, bad_version},
      {"version empty", [](Manifest& m) { m.version = ""; }, bad_version},
      {"version tab", [](Manifest& m) { m.version = "1.0\t2"; }, bad_version},
      {"version del", [](Manifest& m) { m.version = "1.0\x7F"; }, bad_version},
      {"version C1", [](Manifest& m) { m.version = "1.0\xC2\x85"; }, bad_version},
      {"commit empty", [](Manifest& m) { m.commit = ""; }, "ok"},
      {"commit 64", [](Manifest& m) { m.commit = std::string(64, 'F'); }, "ok"},
      {"commit 65", [](Manifest& m) { m.commit = std::string(65, 'F'); },
       "invalid manifest: bad commit"},
      {"commit dash", [](Manifest& m) { m.commit = "abc-123"; }, "invalid manifest: bad commit"},
      {"config", [](Manifest& m) { m.config = "shipping"; }, "invalid manifest: unknown config"},
      {"config Test", [](Manifest& m) { m.config = "Test"; }, "ok"},
      {"config DebugGame", [](Manifest& m) { m.config = "DebugGame"; }, "ok"},
      {"config Development", [](Manifest& m) { m.config = "Development"; }, "ok"},
      {"issued fraction", [](Manifest& m) { m.issued_at = "2026-10-01T12:00:00.5Z"; },
       "invalid manifest: issued_at must be YYYY-MM-DDTHH:MM:SSZ"},
      {"issued bad", [](Manifest& m) { m.issued_at = "2026-02-30T12:00:00Z"; },
       "invalid manifest: bad issued_at"},
      {"expires fraction", [](Manifest& m) { m.expires_at = "2026-11-01T12:00:00.0Z"; },
       "invalid manifest: bad expires_at"},
      {"expires bad", [](Manifest& m) { m.expires_at = "soon"; },
       "invalid manifest: bad expires_at"},
      {"expires equal", [](Manifest& m) { m.expires_at = m.issued_at; },
       "invalid manifest: expires_at must be after issued_at"},
      {"expires before", [](Manifest& m) { m.expires_at = "2026-10-01T11:59:59Z"; },
       "invalid manifest: expires_at must be after issued_at"},
      {"expires a second later", [](Manifest& m) { m.expires_at = "2026-10-01T12:00:01Z"; }, "ok"},
      {"min_launcher v0.2", [](Manifest& m) { m.min_launcher = "v0.2"; },
       "invalid manifest: bad min_launcher"},
      {"min_launcher empty", [](Manifest& m) { m.min_launcher = ""; },
       "invalid manifest: bad min_launcher"},
      {"min_launcher own", [](Manifest& m) { m.min_launcher = "0.1.1"; }, "ok"},
      {"min_launcher rc", [](Manifest& m) { m.min_launcher = "0.1.1-rc.1"; }, "ok"},
      {"min_launcher newer", [](Manifest& m) { m.min_launcher = "0.2.0"; },
       "made for a newer launcher (schema 1, launcher 0.2.0 or newer)"},
      {"min_launcher hotfix", [](Manifest& m) { m.min_launcher = "0.1.1+hotfix"; },
       "made for a newer launcher (schema 1, launcher 0.1.1+hotfix or newer)"},
      {"args none", [](Manifest& m) { m.args.clear(); }, "ok"},
      {"args empty and blanks",
       [](Manifest& m) {
         // Quotes and non-ASCII text must also survive the write-back comparison in outcome().
         m.args = {"", " a b ", "\"q\"", "\xC3\xA9"};
       },
       "ok"},
      {"args 64x1024", [](Manifest& m) { m.args.assign(64, std::string(1024, 'x')); }, "ok"},
      {"args 65", [](Manifest& m) { m.args.assign(65, "x"); }, bad_args},
      {"args 1025", [](Manifest& m) { m.args = {std::string(1025, 'x')}; }, bad_args},
      {"args NUL",
       [](Manifest& m) {
         // The length 3 is needed: built from the bare literal, the string would end at the NUL
         // and hold just "b", which is a valid arg.
         m.args = {"a", std::string("b\0c", 3)};
       },
       bad_args},
      {"notes_url null", [](Manifest& m) { m.notes_url.reset(); }, "ok"},
      {"notes_url http", [](Manifest& m) { m.notes_url = "http://quennith.example/notes"; },
       "invalid manifest: notes_url must be https"},
      {"notes_url javascript", [](Manifest& m) { m.notes_url = "javascript:alert(1)"; },
       "invalid manifest: notes_url must be https"},
      {"notes_url relative", [](Manifest& m) { m.notes_url = "notes/1"; },
       "invalid manifest: bad notes_url"},
      {"notes_url empty", [](Manifest& m) { m.notes_url = ""; }, "invalid manifest: bad notes_url"},
      {"blob_base", [](Manifest& m) { m.blob_base = "https://dl.quennith.example/blobs"; },
       "invalid manifest: blob_base: must end with /"},
      {"no files", [](Manifest& m) { m.files.clear(), m.total_size = 0; },
       "invalid manifest: no files"},
      {"sha256 upper", [](Manifest& m) { m.files.set_sha256(1, std::string(63, 'b') + "B"); },
       "invalid manifest: bad sha256 for Quennith/Content/Paks/base.pak"},
      {"sha256 short", [](Manifest& m) { m.files.set_sha256(1, std::string(63, 'b')); },
       "invalid manifest: bad sha256 for Quennith/Content/Paks/base.pak"},
      {"sha256 long", [](Manifest& m) { m.files.set_sha256(1, std::string(65, 'b')); },
       "invalid manifest: bad sha256 for Quennith/Content/Paks/base.pak"},
      {"total overflows",
       [](Manifest& m) {
         // UINT64_MAX plus 1 would wrap to 0. The overflow must be reported as such, before the
         // sum is compared with total_size.
         m.files.set_size(0, UINT64_MAX);
         m.files.set_size(1, 1);
       },
       "invalid manifest: total overflows"},
      {"total at the limit",
       [](Manifest& m) {
         // The other files add up to 2030, so the sum lands exactly on UINT64_MAX without
         // wrapping.
         m.files.set_size(0, UINT64_MAX - 2030);
         m.total_size = UINT64_MAX;
       },
       "ok"},
      {"total off by one", [](Manifest& m) { m.total_size = 3031; },
       "invalid manifest: total_size is not the sum of the files"},
      {"zero sizes",
       [](Manifest& m) {
         // Empty files are allowed, and total_size then has to be 0 as well.
         for (std::size_t i = 0; i < m.files.size(); ++i) m.files.set_size(i, 0);
         m.total_size = 0;
       },
       "ok"},
      {"device path", [](Manifest& m) { m.files.set_path(2, "con/a.txt"); },
       "invalid path \"con/a.txt\": reserved device name"},
      {"path before digest",
       [](Manifest& m) {
         // Both the path and the digest of this file are bad; the path text shows that the path is
         // checked first.
         m.files.set_path(1, "a/../b");
         m.files.set_sha256(1, "x");
       },
       "invalid path \"a/../b\": dot component"},
      {"first bad file decides",
       [](Manifest& m) {
         // Files are checked in order, each in full: the bad digest at index 1 is reported
         // although index 2 has a bad path.
         m.files.set_sha256(1, "x");
         m.files.set_path(2, "C:/x");
       },
       "invalid manifest: bad sha256 for Quennith/Content/Paks/base.pak"},
      {"path rule before overflow",
       [](Manifest& m) {
         // The sum would overflow as soon as a later file adds to it, yet the bad path at index 1
         // is reported first, so a path is checked before its file's size is added.
         m.files.set_size(0, UINT64_MAX);
         m.files.set_path(1, "PROGRA~1");
       },
       "invalid path \"PROGRA~1\": looks like an 8.3 short name"},
      {"duplicate", [](Manifest& m) { m.files.set_path(2, "quennith/content/paks/BASE.PAK"); },
       "invalid path \"quennith/content/paks/BASE.PAK\": duplicate (ignoring case)"},
      {"file and folder", [](Manifest& m) { m.files.set_path(2, "quennith/Binaries"); },
       "invalid path \"quennith/Binaries\": both a file and a directory"},
      {"exe case", [](Manifest& m) { m.exe = "Quennith/Binaries/Win64/quennith.exe"; },
       "invalid manifest: exe is not one of the files"},
      {"exe folder", [](Manifest& m) { m.exe = "Quennith/Binaries"; },
       "invalid manifest: exe is not one of the files"},
      {"exe other file", [](Manifest& m) { m.exe = "Engine/Config/BaseGame.ini"; }, "ok"},
      // The first failing rule decides.
      {"schema before product",
       [](Manifest& m) {
         // Both values are wrong, and the schema text must win. The two rows below do the same for
         // commit against config and for args against blob_base.
         m.schema = 0;
         m.product = "x";
       },
       "invalid manifest: unknown schema"},
      {"commit before config",
       [](Manifest& m) {
         m.commit = "-";
         m.config = "x";
       },
       "invalid manifest: bad commit"},
      {"args before blob_base",
       [](Manifest& m) {
         m.args = {std::string(1025, 'a')};
         m.blob_base = "x";
       },
       "invalid manifest: bad args"},
  };
  for (const RuleCase& c : cases) {
    EXPECT_EQ(outcome(p, c.change), c.expected) << c.name;
  }
}

// Three kinds of base are accepted: https to a host, http to a loopback address, and a plain
// relative path. The closing slash is checked on the raw text and before the query rule, which is
// why "blobs/?" gets the slash text while "blobs?x=/" gets the one about credentials or query.
TEST(VerifyManifest, BlobBase) {
  const Publisher p;
  const std::string https_only =
      "invalid manifest: blob_base: https only (http only to a "
      "loopback address)";
  const std::string credentials = "invalid manifest: blob_base: no credentials or query";
  const std::string plain = "invalid manifest: blob_base: a relative base is a plain relative path";
  // Reading a row as a URL or as a relative path decides its text. "c:blobs/" has the scheme c and
  // meets the https rule, while "1:blobs/" can't have a scheme, as a scheme starts with a letter,
  // and is refused as a relative path. A fragment isn't refused, so "blobs/#/" passes. The 15
  // given for the row with a NUL keeps that leading byte in the string.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://dl.quennith.example/blobs/", "ok"},
      {"https://dl.quennith.example/", "ok"},
      {"HTTPS://DL.quennith.example/b/", "ok"},
      {"https://dl.quennith.example/blobs", "invalid manifest: blob_base: must end with /"},
      {"", "invalid manifest: blob_base: must end with /"},
      {"http://127.0.0.2/blobs/", "ok"},
      {"http://127.0.0.1:8080/blobs/", "ok"},
      {"http://127.255.255.255/", "ok"},
      {"http://LOCALHOST/blobs/", "ok"},
      {"http://localhost:1/x/", "ok"},
      {"http://[::1]/blobs/", "ok"},
      {"http://[::1]:9000/blobs/", "ok"},
      {"http://10.0.0.1/blobs/", https_only},
      {"http://128.0.0.1/blobs/", https_only},
      {"http://[::2]/blobs/", https_only},
      {"http://localhost.example/blobs/", https_only},
      {"http://0x7f.1/blobs/", "ok"},  // 127.0.0.1 in another number form
      {"ftp://dl.quennith.example/blobs/", https_only},
      {"c:blobs/", https_only},
      {"https://user@dl.quennith.example/blobs/", credentials},
      {"https://:pw@dl.quennith.example/blobs/", credentials},
      {"https://dl.quennith.example/blobs?x=/", credentials},
      {"https://dl.quennith.example/blobs/?", "invalid manifest: blob_base: must end with /"},
      {"https://dl.quennith.example/blobs/#/", "ok"},
      {"blobs/", "ok"},
      {"../blobs/", "ok"},
      {"./a b/#x/", "ok"},
      {"/blobs/", plain},
      {"blobs?x/", plain},
      {"1:blobs/", plain},
      {"a\\b/", plain},
      {"//cdn.example/blobs/", plain},
      // The address reader drops what stands before "//": another host.
      {" //cdn.example/blobs/", plain},
      {"\t//cdn.example/blobs/", plain},
      {std::string("\0//cdn.example/", 15), plain},
      {"\n/\t/cdn.example/", plain},
      {" blobs/", "ok"},
      {"https://dl quennith.example/blobs/", "invalid manifest: blob_base: not a URL"},
      {"https://[::1/blobs/", "invalid manifest: blob_base: not a URL"},
      {"http://:80/", "invalid manifest: blob_base: not a URL"},
  };
  for (const auto& [blob_base, expected] : cases) {
    // The init-capture gives the lambda an ordinary reference, since a structured binding itself
    // can't be captured before C++20. The lambda is called within this statement, so the reference
    // stays valid.
    EXPECT_EQ(outcome(p, [&base = blob_base](Manifest& m) { m.blob_base = base; }), expected)
        << blob_base;
  }
}

// Checks that the signature is judged before the content: whatever the text says, a bad signature
// decides the error.
TEST(VerifyManifest, SignatureGoesFirst) {
  const Publisher p;
  const Publisher stranger;
  // This text would be refused as too new if it were read. Signed with a key that isn't in p.keys,
  // it must give UntrustedKey instead.
  const std::string text = R"({"schema":2,"min_launcher":"9.0.0","x":[]})";
  auto result = verify_manifest(text, stranger.sign(text), p.keys, p.own);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), ManifestError::Kind::UntrustedKey);

  const std::string valid = canonical_json(valid_manifest());
  // Here the key is known, but the signature covers one more blank than the text handed in, so the
  // verification itself fails.
  result = verify_manifest(valid, p.sign(valid + " "), p.keys, p.own);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "signature: The signature verification failed");
  // An empty signature is an error of kind Signature, although the manifest beside it is valid.
  result = verify_manifest(valid, "", p.keys, p.own);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), ManifestError::Kind::Signature);
}

// Before the strict reading, a lenient one takes just schema and min_launcher. A manifest of a
// later schema can thus be reported as too new, even if it has fields that the strict reading
// would refuse.
TEST(VerifyManifest, EarlyHeadGoesBeforeTheStrictReading) {
  const Publisher p;
  auto too_new = [&](const std::string& text) {
    auto result = verify_manifest(text, p.sign(text), p.keys, p.own);
    EXPECT_FALSE(result) << text;
    // Should a text be accepted, an Invalid error is returned. It matches none of the expectations
    // below, so the test fails without touching an error that isn't there.
    return result ? ManifestError::invalid("the manifest was accepted") : result.error();
  };
  // Schema 2 is enough for TooNew: min_launcher is passed on as written, although "x" is no
  // version, and the unknown nested note is skipped.
  const ManifestError e = too_new(R"({"schema":2,"note":{"a":[1,{"b":null}]},"min_launcher":"x"})");
  EXPECT_EQ(e.kind(), ManifestError::Kind::TooNew);
  EXPECT_EQ(e.schema(), 2u);
  EXPECT_EQ(e.min_launcher(), "x");
  // The head can also be an array, read by position: schema first, then min_launcher. 4294967295
  // is the largest u32 and still reads.
  EXPECT_EQ(too_new(R"([4294967295,""])").message(),
            "made for a newer launcher (schema 4294967295, launcher  or newer)");
  // Without a head the strict reading speaks.
  EXPECT_EQ(too_new(R"({"schema":2})").kind(), ManifestError::Kind::Parse);
  // With a number where a string belongs, no head can be read.
  EXPECT_EQ(too_new(R"({"schema":2,"min_launcher":1})").kind(), ManifestError::Kind::Parse);
  // The text after the closing brace spoils the head as well, so the whole input has to be JSON.
  EXPECT_EQ(too_new(R"({"schema":2,"min_launcher":"x"} x)").kind(), ManifestError::Kind::Parse);
  // Too deep to read a head from: the strict reading speaks.
  const std::string deep = R"({"schema":2,"min_launcher":"x","deep":)" + std::string(200, '[') +
                           std::string(200, ']') + "}";
  EXPECT_EQ(too_new(deep).kind(), ManifestError::Kind::Parse);
  // schema 1 with a newer min_launcher, anywhere in the object.
  Manifest m = valid_manifest();
  m.min_launcher = "1.0.0";
  // The added line feed makes the text non-canonical, yet TooNew comes out, so the head is judged
  // before the form.
  EXPECT_EQ(too_new(canonical_json(m) + "\n").kind(), ManifestError::Kind::TooNew);
}

// Pins the exact error texts with their positions. A column counts bytes from 1 and names the last
// byte read when the error was found.
TEST(VerifyManifest, StrictReadingNamesWhatIsWrong) {
  const Publisher p;
  const std::string valid = canonical_json(valid_manifest());
  // Goes through outcome(), checks the common prefix and returns the rest, so the expectations
  // below hold just the detail.
  const auto parse_error = [&](const std::string& text) {
    const std::string message = outcome(p, text);
    const std::string prefix = "not JSON of the expected shape: ";
    EXPECT_EQ(message.substr(0, prefix.size()), prefix) << text;
    // Without std::min, a short outcome such as "ok" would make substr throw, as its start would
    // lie past the end. With it the start is 2 and the rest is empty.
    return message.substr(std::min(prefix.size(), message.size()));
  };
  // A byte order mark isn't skipped, so the reading fails at the first byte.
  EXPECT_EQ(parse_error("\xEF\xBB\xBF" + valid), "expected value at line 1 column 1");
  // Column 7 is the closing quote of "note": the brace is column 1 and the quoted name takes
  // columns 2 to 7.
  EXPECT_EQ(parse_error(replaced(valid, "{\"args\"", "{\"note\":1,\"args\"")),
            "unknown field `note`, expected one of `schema`, `product`, `channel`, `build`, "
            "`version`, `commit`, `config`, `issued_at`, `expires_at`, `min_launcher`, `exe`, "
            "`args`, `notes_url`, `blob_base`, `total_size`, `files` at line 1 column 7");
  // The second "build" is refused at its name, before its value is read, even though both values
  // are equal. Its closing quote is byte 98.
  EXPECT_EQ(parse_error(replaced(valid, "\"build\":1207,", "\"build\":1207,\"build\":1207,")),
            "duplicate field `build` at line 1 column 98");
  // A missing field can be noticed no earlier than the closing brace, here column 12.
  EXPECT_EQ(parse_error(R"({"schema":1})"), "missing field `product` at line 1 column 12");
  // A float is refused for an integer field even when its value is whole.
  EXPECT_EQ(parse_error(replaced(valid, "\"schema\":1", "\"schema\":1.0")),
            "invalid type: floating point `1.0`, expected u32 at line 1 column 781");
  // 4294967296 is 2 to the 32nd, one more than a u32 holds.
  EXPECT_EQ(parse_error(replaced(valid, "\"schema\":1", "\"schema\":4294967296")),
            "invalid value: integer `4294967296`, expected u32 at line 1 column 788");
  EXPECT_EQ(parse_error(replaced(valid, "\"build\":1207", "\"build\":-1")),
            "invalid value: integer `-1`, expected u64 at line 1 column 88");
  EXPECT_EQ(parse_error(replaced(valid, "\"-log\"", "5")),
            "invalid type: integer `5`, expected a string at line 1 column 22");
  // Compares the first 43 characters, which leaves open the rest of the expected type and the
  // column.
  EXPECT_EQ(
      parse_error(replaced(valid, "\"channel\":\"pre-alpha\"", "\"channel\":false")).substr(0, 43),
      "invalid type: boolean `false`, expected a s");
  const Manifest m = valid_manifest();
  std::string files_object = canonical_json(m);
  // The search text has 9 characters and ends with the bracket, so adding 8 lands on the bracket
  // itself.
  const std::size_t from = files_object.find("\"files\":[") + 8;
  // Adding 1 goes just past the closing bracket, so the replacement swaps the whole array for an
  // object. The keys are written in sorted order, which puts issued_at right after files.
  const std::size_t to = files_object.find("],\"issued_at\"") + 1;
  files_object.replace(from, to - from, "{}");
  EXPECT_EQ(parse_error(files_object).substr(0, 38), "invalid type: map, expected a sequence");
  // The entries in files are as strict about unknown fields as the manifest is, and the column
  // still counts from the start of the whole text.
  EXPECT_EQ(parse_error(replaced(valid, "{\"path\"", "{\"mode\":1,\"path\"")),
            "unknown field `mode`, expected one of `path`, `size`, `sha256` at line 1 column 249");
  EXPECT_EQ(parse_error(valid + "x").substr(0, 19), "trailing characters");
  // An array is read by position as well, so an empty one fails on its length and not on its type.
  EXPECT_EQ(parse_error("[]"),
            "invalid length 0, expected struct Manifest with 16 elements at "
            "line 1 column 2");
  EXPECT_EQ(parse_error("\"x\""),
            "invalid type: string \"x\", expected struct Manifest at line 1 "
            "column 3");
  // The file entry is refused at its own closing brace, column 31, before the fields missing from
  // the manifest are noticed.
  EXPECT_EQ(parse_error(R"({"files":[{"path":"a","size":1}]})"),
            "missing field `sha256` at line 1 column 31");
  // 18446744073709551616 is 2 to the 64th, one more than a u64 holds. The reader falls back to a
  // double, hence the words about floating point.
  EXPECT_EQ(
      parse_error(R"({"build":18446744073709551616})"),
      "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 29");
  // Floats are named by the shortest text that reads back to the same double.
  EXPECT_EQ(parse_error(R"({"schema":1e20})"),
            "invalid type: floating point `1e20`, expected u32 at line 1 column 14");
  EXPECT_EQ(parse_error(R"({"schema":1.50})"),
            "invalid type: floating point `1.5`, expected u32 at line 1 column 14");
  // No integer type can hold a negative zero, so -0 is read as a float.
  EXPECT_EQ(parse_error(R"({"build":-0})"),
            "invalid type: floating point `-0.0`, expected u64 at line 1 column 11");
  EXPECT_EQ(parse_error(R"({"product":null})"),
            "invalid type: null, expected a string at line 1 column 15");
  // Column 0 says that no byte was read.
  EXPECT_EQ(parse_error(""), "EOF while parsing a value at line 1 column 0");
}

// A text that reads as the same manifest is still refused if its bytes differ from what
// canonical_json writes, so one manifest has one accepted text.
TEST(VerifyManifest, OnlyTheCanonicalFormIsAccepted) {
  const Publisher p;
  const std::string valid = canonical_json(valid_manifest());
  // The variants below prove something only if the text they start from is accepted.
  ASSERT_EQ(outcome(p, valid), "ok");
  const std::string not_canonical = "not in canonical form";
  // The rows change blanks, key order or escapes while the values stay the same. The two rows
  // without a key show that channel and notes_url may be absent for the strict reading: they fail
  // on the form, not on a missing field.
  const std::vector<std::pair<const char*, std::string>> variants = {
      {"trailing line feed", valid + "\n"},
      {"leading blank", " " + valid},
      {"blank after colon", replaced(valid, "\"build\":", "\"build\": ")},
      {"blank after comma", replaced(valid, ",\"build\"", ", \"build\"")},
      {"keys swapped", replaced(valid,
                                "\"blob_base\":\"https://dl.quennith.example/blobs/\","
                                "\"build\":1207",
                                "\"build\":1207,\"blob_base\":\"https://dl.quennith.example/"
                                "blobs/\"")},
      {"file keys swapped",
       replaced(valid, "\"sha256\":\"" + std::string(64, 'c') + "\",\"size\":30",
                "\"size\":30,\"sha256\":\"" + std::string(64, 'c') + "\"")},
      {"letter escaped", replaced(valid, "quennith-client", "\\u0071uennith-client")},
      {"solidus escaped", replaced(valid, "https://dl", "https:\\/\\/dl")},
      {"channel key missing", replaced(valid, "\"channel\":\"pre-alpha\",", "")},
      {"notes_url key missing",
       replaced(valid, "\"notes_url\":\"https://quennith.example/notes/1207\",", "")},
      {"pretty", replaced(valid, "{\"args\"", "{\n  \"args\"")},
  };
  for (const auto& [name, text] : variants) {
    EXPECT_EQ(outcome(p, text), not_canonical) << name;
  }
  // Another number form of the same value never reads as the integer.
  for (const char* number : {"1207.0", "1.207e3", "12070e-1", "01207", "+1207", "1207 "}) {
    const std::string message =
        outcome(p, replaced(valid, ":1207,", std::string(":") + number + ","));
    // Either refusal will do, as the spellings fail in different steps: "1207 " reads as the
    // integer and fails on the form, while "01207" isn't JSON.
    EXPECT_TRUE(message == not_canonical ||
                message.rfind("not JSON of the expected shape: ", 0) == 0)
        << number << ": " << message;
    EXPECT_NE(message, "ok") << number;
  }
  Manifest with_control = valid_manifest();
  with_control.args = {"a\x1f"};
  const std::string lower_hex = canonical_json(with_control);
  ASSERT_EQ(outcome(p, lower_hex), "ok");
  EXPECT_EQ(outcome(p, replaced(lower_hex, "\\u001f", "\\u001F")), not_canonical);
  Manifest with_tab = valid_manifest();
  with_tab.args = {"a\tb"};
  EXPECT_EQ(outcome(p, replaced(canonical_json(with_tab), "a\\tb", "a\\u0009b")), not_canonical);

  // The array form reads, and is refused as not canonical.
  const Manifest m = valid_manifest();
  // The values follow the order of the fields in the unknown-field text above, schema first, and
  // not the sorted order of the keys in canonical JSON.
  std::string array = "[1,\"quennith-client\",\"pre-alpha\",1207,\"" + m.version + "\",\"" +
                      m.commit + "\",\"Shipping\",\"" + m.issued_at + "\",\"" + m.expires_at +
                      "\",\"0.1.0\",\"" + m.exe + "\",[\"-windowed\",\"-log\"],\"" + *m.notes_url +
                      "\",\"" + m.blob_base + "\",3030,[";
  for (std::size_t i = 0; i < m.files.size(); ++i) {
    if (i > 0) array += ',';
    // The order within an entry is path, size, sha256, whereas canonical JSON writes sha256 before
    // size.
    array += "[\"" + std::string(m.files[i].path) + "\"," + std::to_string(m.files[i].size) +
             ",\"" + m.files[i].sha256() + "\"]";
  }
  array += "]]";
  EXPECT_EQ(outcome(p, array), not_canonical);
  // Without total_size the files array moves into its place, so a sequence turns up where a u64 is
  // due. The 68 characters compared stop before the rest of the message.
  EXPECT_EQ(outcome(p, replaced(array, ",3030,", ",")).substr(0, 68),
            "not JSON of the expected shape: invalid type: sequence, expected u64");
}

// Uses keys and signatures from the minisign tool in place of the Publisher fixture, so the
// reading of keys and signatures is checked against another implementation.
TEST(VerifyManifest, MinisignToolInterop) {
  const testsigner::MinisignTool tool;
  const std::vector<TrustedKey> keys = *trusted_keys({tool.generate("publisher")});
  const semver::Version own = *semver::parse("0.1.1");
  const std::string text = canonical_json(valid_manifest());
  // The tool signs a file by name, so the exact bytes verified below have to be written out first.
  tool.write("manifest.json", text);

  const std::string prehashed = tool.sign("publisher", "manifest.json", "timestamp:1");
  auto result = verify_manifest(text, prehashed, keys, own);
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(*result, valid_manifest());

  // The last argument asks for the legacy algorithm, which signs the text directly and not its
  // hash. It covers the same bytes with the same key and is still refused, for its algorithm.
  const std::string legacy = tool.sign("publisher", "manifest.json", "timestamp:1", true);
  result = verify_manifest(text, legacy, keys, own);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "signature: Unexpected signature algorithm");

  // A flipped bit anywhere in the manifest is refused.
  for (std::size_t i = 0; i < text.size(); i += 7) {
    // Starts from the intact text in each round, so exactly one bit differs.
    std::string flipped = text;
    // The steps of 7 go through all eight bit positions in turn: i = 0 flips bit 0, i = 7 bit 7, i
    // = 14 bit 6. The cast undoes the promotion to int.
    flipped[i] = static_cast<char>(flipped[i] ^ (1 << (i % 8)));
    result = verify_manifest(flipped, prehashed, keys, own);
    ASSERT_FALSE(result) << i;
    // The same text is due even where the flip breaks the JSON, since the signature is judged
    // first.
    EXPECT_EQ(result.error().message(), "signature: The signature verification failed");
  }
}

url::Url address(std::string_view text) {
  auto parsed = url::parse(text);
  EXPECT_TRUE(parsed) << text;
  // A failed parse has already been recorded above; the empty Url lets the caller go on to its
  // remaining texts.
  return parsed ? *parsed : url::Url();
}

TEST(IsLoopback, HostsOnThisMachine) {
  for (const char* text : {"http://localhost/", "http://LocalHost:8080/x", "http://127.0.0.1/",
                           "http://127.1.2.3/", "https://127.255.255.255/", "http://[::1]/",
                           "http://[0:0:0:0:0:0:0:1]:9/", "http://2130706433/"}) {
    EXPECT_TRUE(is_loopback(address(text))) << text;
  }
  for (const char* text :
       {"http://localhost.example/", "http://128.0.0.1/", "http://10.0.0.1/", "http://[::]/",
        "http://[::ffff:127.0.0.1]/", "http://[::2]/", "mailto:a@localhost", "file:///x",
        "http://0.0.0.0/", "http://xn--localhost-/"}) {
    // Parsed here and not through address(), which would fail the test on a text that is no URL.
    // Such a text is skipped.
    auto parsed = url::parse(text);
    if (parsed) {
      EXPECT_FALSE(is_loopback(*parsed)) << text;
    }
  }
}

// The result of check_args is true when something is wrong, so EXPECT_FALSE stands for good args.
TEST(CheckArgs, NulAndLength) {
  EXPECT_FALSE(check_args({}));
  EXPECT_FALSE(check_args({"", std::string(1024, 'a'), "with blanks"}));
  // The first arg is fine and the second is one byte too long, so the check must go past the
  // first.
  EXPECT_TRUE(check_args({"a", std::string(1025, 'a')}));
  // The count constructor makes a string that holds one NUL.
  EXPECT_TRUE(check_args({std::string(1, '\0')}));
}

}  // namespace
}  // namespace manifest
