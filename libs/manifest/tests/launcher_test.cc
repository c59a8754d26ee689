/*
 * Checks the launcher release verifier by comparing its answers word for word. A release from the
 * fixture is changed, written as canonical JSON, signed and handed to verify_launcher_release, and
 * the two outcome helpers reduce the result to "ok" or the error message. Tables of cases pin the
 * field and installer address rules, including which rule speaks first when several are broken.
 * Later tests use texts that fail at the signature, the strict reading or the canonical
 * comparison, and call check_notes directly to pin how it counts characters.
 */
#include "manifest/launcher.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fixture.h"
#include "manifest/canonical.h"

namespace manifest {
namespace {

using test::Publisher;
using test::replaced;
using test::valid_release;

// Signs the very text it is given, malformed or not, so a refusal comes from the content and not
// from the signature. On success it also writes the record back and expects the same bytes, which
// makes an "ok" row a round-trip check too.
std::string outcome(const Publisher& p, const std::string& feed) {
  auto result = verify_launcher_release(feed, p.sign(feed), p.keys);
  if (!result) return result.error().message();
  EXPECT_EQ(canonical_json(*result), feed);
  return "ok";
}

// Applies the change before writing and signing, so the text is canonical and correctly signed
// even when a field breaks a rule. What remains to refuse it is the rule under test.
std::string outcome(const Publisher& p, const std::function<void(LauncherRelease&)>& change) {
  LauncherRelease r = valid_release(p.signer);
  change(r);
  return outcome(p, canonical_json(r));
}

// std::string(n, c) repeats a single byte, while the notes tests need sequences of two to four
// bytes repeated whole. Zero times gives an empty string.
std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(VerifyLauncherRelease, AcceptsAValidRelease) {
  const Publisher p;
  const LauncherRelease release = valid_release(p.signer);
  const std::string feed = canonical_json(release);
  auto result = verify_launcher_release(feed, p.sign(feed), p.keys);
  ASSERT_TRUE(result) << result.error().message();
  // Compares the whole record, so a field lost or altered in reading fails here even though
  // verification succeeded.
  EXPECT_EQ(*result, release);
}

// One row: the label printed on failure, the edit made to a valid release, and either "ok" or the
// full message expected.
struct Case {
  const char* name;
  std::function<void(LauncherRelease&)> change;
  std::string expected;
};

TEST(VerifyLauncherRelease, FieldRules) {
  const Publisher p;
  const std::string bad_version = "invalid manifest: bad version";
  const std::string controls = "invalid manifest: notes hold control characters";
  // Limits are tried from both sides. "0.2.0-" is 6 characters, so 26 more make 32 and pass, while
  // 27 make 33 and fail. Notes of 2000 four-byte characters are 8000 bytes and still pass. The
  // 2001 carriage returns break two rules and must be reported as too long, so length is judged
  // before control characters. The largest size accepted is 256 * 1024 * 1024 = 268435456 bytes.
  const std::vector<Case> cases = {
      {"schema 2", [](LauncherRelease& r) { r.schema = 2; }, "invalid manifest: unknown schema"},
      {"schema before product",
       [](LauncherRelease& r) {
         // Two fields are broken at once, and the expected message shows that the schema is judged
         // before the product.
         r.schema = 0;
         r.product = "quennith-client";
       },
       "invalid manifest: unknown schema"},
      {"product", [](LauncherRelease& r) { r.product = "quennith-client"; },
       "invalid manifest: wrong product"},
      {"channel test", [](LauncherRelease& r) { r.channel = "test"; }, "ok"},
      {"channel Stable", [](LauncherRelease& r) { r.channel = "Stable"; },
       "invalid manifest: unknown launcher channel"},
      {"channel beta", [](LauncherRelease& r) { r.channel = "beta"; },
       "invalid manifest: unknown launcher channel"},
      {"version rc", [](LauncherRelease& r) { r.version = "0.2.0-rc.1"; }, "ok"},
      {"version 32", [](LauncherRelease& r) { r.version = "0.2.0-" + std::string(26, 'a'); }, "ok"},
      {"version 33", [](LauncherRelease& r) { r.version = "0.2.0-" + std::string(27, 'a'); },
       bad_version},
      {"version build", [](LauncherRelease& r) { r.version = "0.2.0+build.5"; }, bad_version},
      {"version v", [](LauncherRelease& r) { r.version = "v0.2.0"; }, bad_version},
      {"version two numbers", [](LauncherRelease& r) { r.version = "0.2"; }, bad_version},
      {"issued fraction", [](LauncherRelease& r) { r.issued_at = "2026-10-01T12:00:00.1Z"; },
       "invalid manifest: issued_at must be YYYY-MM-DDTHH:MM:SSZ"},
      {"issued bad", [](LauncherRelease& r) { r.issued_at = "yesterday"; },
       "invalid manifest: bad issued_at"},
      {"notes empty", [](LauncherRelease& r) { r.notes = ""; }, "ok"},
      {"notes 2000 four-byte",
       [](LauncherRelease& r) { r.notes = repeat("\xF0\x9F\x98\x80", 2000); }, "ok"},
      {"notes 2001", [](LauncherRelease& r) { r.notes = std::string(2001, 'n'); },
       "invalid manifest: notes are too long"},
      {"notes too long before controls",
       [](LauncherRelease& r) { r.notes = std::string(2001, '\r'); },
       "invalid manifest: notes are too long"},
      {"notes CR LF", [](LauncherRelease& r) { r.notes = "a\r\nb"; }, controls},
      {"notes tab", [](LauncherRelease& r) { r.notes = "a\tb"; }, controls},
      {"notes DEL", [](LauncherRelease& r) { r.notes = "a\x7F"; }, controls},
      {"notes C1", [](LauncherRelease& r) { r.notes = "a\xC2\x9F"; }, controls},
      {"notes LRM", [](LauncherRelease& r) { r.notes = "a\xE2\x80\x8E"; }, controls},
      {"notes RLO", [](LauncherRelease& r) { r.notes = "a\xE2\x80\xAE"; }, controls},
      {"notes isolate", [](LauncherRelease& r) { r.notes = "a\xE2\x81\xA9"; }, controls},
      {"notes U+2028",
       [](LauncherRelease& r) {
         // The literal is split because a hex escape takes in as many hex digits as follow it:
         // "\xA8b" would be read as one oversized escape instead of the byte A8 and the letter b.
         r.notes =
             "a\xE2\x80\xA8"
             "b";
       },
       "ok"},
      {"notes U+2010 and U+2029",
       [](LauncherRelease& r) { r.notes = "\xE2\x80\x90\xE2\x80\xA9\xC2\xA0"; }, "ok"},
      {"size 0", [](LauncherRelease& r) { r.installer.size = 0; },
       "invalid manifest: installer size out of range"},
      {"size 1", [](LauncherRelease& r) { r.installer.size = 1; }, "ok"},
      {"size 256 MiB", [](LauncherRelease& r) { r.installer.size = 268435456; }, "ok"},
      {"size 256 MiB + 1", [](LauncherRelease& r) { r.installer.size = 268435457; },
       "invalid manifest: installer size out of range"},
      {"sha256 upper", [](LauncherRelease& r) { r.installer.sha256[10] = 'D'; },
       "invalid manifest: bad installer sha256"},
      {"sha256 short", [](LauncherRelease& r) { r.installer.sha256.pop_back(); },
       "invalid manifest: bad installer sha256"},
      {"signature 1025", [](LauncherRelease& r) { r.installer.signature = std::string(1025, 'A'); },
       "invalid manifest: bad installer signature"},
      {"signature long but readable",
       [](LauncherRelease& r) {
         // Lengthens just the comment line and keeps the real signature lines after the first
         // newline, so the text still decodes and its length is the reason for refusal. The new
         // first line alone is 19 + 1100 + 1 = 1120 bytes.
         r.installer.signature = "untrusted comment: " + std::string(1100, 'x') + "\n" +
                                 r.installer.signature.substr(r.installer.signature.find('\n') + 1);
       },
       "invalid manifest: bad installer signature"},
      {"signature unreadable", [](LauncherRelease& r) { r.installer.signature = "nope"; },
       "invalid manifest: bad installer signature"},
      {"signature with BOM",
       [](LauncherRelease& r) { r.installer.signature = "\xEF\xBB\xBF" + r.installer.signature; },
       "ok"},  // the first line is an untrusted comment: a BOM there is just part of it
      {"signature of another key",
       [](LauncherRelease& r) {
         // Neither the key nor the signed text belongs to this release, and it still passes: at
         // this stage the installer signature has to be readable, not to match anything.
         r.installer.signature = testsigner::KeyPair::generate().sign("x", "c");
       },
       "ok"},  // decodable; the installer itself is checked after download
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome(p, c.change), c.expected) << c.name;
  }
}

TEST(VerifyLauncherRelease, InstallerUrl) {
  const Publisher p;
  const std::string exe = "invalid manifest: installer url: must name an .exe";
  // Given to texts that do not read as an absolute address. "1:Setup.exe" lands here because a
  // scheme must begin with a letter, while "c:Setup.exe" has the scheme "c" and is refused as not
  // https.
  const std::string relative =
      "invalid manifest: installer url: a relative address is a plain relative path";
  // The rows for this message end in .exe inside the query, the fragment or the path, so they get
  // past the name rule and must be stopped here.
  const std::string no_extras =
      "invalid manifest: installer url: no credentials, query or fragment";
  const std::string https_only =
      "invalid manifest: installer url: https only (http only to a loopback address)";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://dl.quennith.example/launcher/Setup.exe", "ok"},
      {"Setup.EXE", "ok"},
      {"stable/Setup.exe", "ok"},
      {"../Setup.exe", "ok"},
      {"http://127.0.0.1:8123/Setup.exe", "ok"},
      {"http://localhost/Setup.exe", "ok"},
      {"http://[::1]/Setup.exe", "ok"},
      {"", exe},
      {"exe", exe},
      {".exe", "ok"},
      {"Setup.msi", exe},
      {"https://dl.quennith.example/Setup.exe/", exe},
      {"a/" + std::string(600, 'b') + "/S.exe", exe},
      {"https://dl.quennith.example/" + std::string(480, 'a') + ".exe", "ok"},  // 512 bytes
      {"https://dl.quennith.example/" + std::string(481, 'a') + ".exe", exe},   // 513 bytes
      {std::string(596, 'a') + ".exe", exe},
      {"/launcher/Setup.exe", relative},
      // The address reader drops what stands before "//": another host.
      {" //cdn.example/Setup.exe", relative},
      {"\t//cdn.example/Setup.exe", relative},
      {std::string("\x01/\n/cdn.example/Setup.exe"), relative},
      {" Setup.exe", "ok"},
      {"a\\Setup.exe", relative},
      {"a#b/Setup.exe", relative},
      {"a?b=Setup.exe", relative},
      {"1:Setup.exe", relative},
      {"https://dl.quennith.example/get?file=Setup.exe", no_extras},
      {"https://dl.quennith.example/x#Setup.exe", no_extras},
      {"https://dl.quennith.example/Setup.exe#", exe},
      {"https://user@dl.quennith.example/Setup.exe", no_extras},
      {"https://u:p@dl.quennith.example/Setup.exe", no_extras},
      {"http://dl.quennith.example/Setup.exe", https_only},
      {"http://10.0.0.1:8123/Setup.exe", https_only},
      {"ftp://dl.quennith.example/Setup.exe", https_only},
      {"file:///C:/Setup.exe", https_only},
      {"c:Setup.exe", https_only},
      {"https://dl quennith.example/Setup.exe", "invalid manifest: installer url: not a URL"},
  };
  for (const auto& [url, expected] : cases) {
    // The init-capture gives the structured binding an ordinary name, since C++17 does not let a
    // lambda capture a structured binding directly. Holding a reference is fine because outcome
    // runs the change before it returns.
    EXPECT_EQ(outcome(p, [&to = url](LauncherRelease& r) { r.installer.url = to; }), expected)
        << url;
  }
}

// Pins the stages before the field rules. An unknown key is not canonical either, yet it is
// reported as a shape error, so the strict reading comes before the comparison with the canonical
// form.
TEST(VerifyLauncherRelease, SignatureReadingAndCanonicalFormComeFirst) {
  const Publisher p;
  const std::string feed = canonical_json(valid_release(p.signer));

  // The signature is well formed and covers this feed, but comes from a second publisher whose key
  // is not in p.keys.
  auto result = verify_launcher_release(feed, test::Publisher().sign(feed), p.keys);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "no trusted key signed this manifest");
  // Here the key is the right one and the signing mode is not, so the message names the algorithm
  // instead of the key.
  result =
      verify_launcher_release(feed, p.signer.sign(feed, "c", testsigner::Mode::Legacy), p.keys);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "signature: Unexpected signature algorithm");

  // A trailing newline, like the space after a colon below, is valid JSON and reads into the same
  // record. Comparing bytes with the canonical form is what refuses it.
  EXPECT_EQ(outcome(p, feed + "\n"), "not in canonical form");
  EXPECT_EQ(outcome(p, replaced(feed, "\"channel\":", "\"channel\": ")), "not in canonical form");
  EXPECT_EQ(outcome(p, replaced(feed, "{\"channel\"", "{\"extra\":0,\"channel\"")),
            "not JSON of the expected shape: unknown field `extra`, expected one of `schema`, "
            "`product`, `channel`, `version`, `issued_at`, `notes`, `installer` at line 1 "
            "column 8");
  // The column counts from the start of the whole line, not of the installer object, and points at
  // the closing quote of the unknown key.
  EXPECT_EQ(outcome(p, replaced(feed, "{\"sha256\"", "{\"mode\":0,\"sha256\"")),
            "not JSON of the expected shape: unknown field `mode`, expected one of `url`, "
            "`size`, `sha256`, `signature` at line 1 column 39");
  // The text is 12 characters long and the missing field is noticed at the closing brace. Product
  // is named because it follows schema in declaration order.
  EXPECT_EQ(outcome(p, R"({"schema":1})"),
            "not JSON of the expected shape: missing field `product` at line 1 column 12");
  // A struct may also be read from an array by position, so an empty array is refused for its
  // length and not for its type.
  EXPECT_EQ(outcome(p, R"({"installer":[]})"),
            "not JSON of the expected shape: invalid length 0, expected struct Installer with 4 "
            "elements at line 1 column 15");
  EXPECT_EQ(outcome(p, "[1]"),
            "not JSON of the expected shape: invalid length 1, expected struct LauncherRelease "
            "with 7 elements at line 1 column 3");
  EXPECT_EQ(outcome(p, "true"),
            "not JSON of the expected shape: invalid type: boolean `true`, expected struct "
            "LauncherRelease at line 1 column 4");
  // A negative or fractional size fails at the strict reading.
  const std::string negative = outcome(p, replaced(feed, "\"size\":48000000", "\"size\":-1"));
  // The position is cut off because it depends on the fields written before size. If " at line"
  // were absent, find would give npos and the whole message would be compared.
  EXPECT_EQ(negative.substr(0, negative.find(" at line")),
            "not JSON of the expected shape: invalid value: integer `-1`, expected u64");
  const std::string fraction = outcome(p, replaced(feed, "\"size\":48000000", "\"size\":1.5"));
  EXPECT_EQ(fraction.substr(0, fraction.find(" at line")),
            "not JSON of the expected shape: invalid type: floating point `1.5`, expected u64");

  // The array form, correctly signed, is refused as not canonical.
  const LauncherRelease r = valid_release(p.signer);
  // The values must stand in declaration order, because the array form has no keys and is read by
  // position.
  nlohmann::json installer = nlohmann::json::array(
      {r.installer.url, r.installer.size, r.installer.sha256, r.installer.signature});
  nlohmann::json array = nlohmann::json::array(
      {r.schema, r.product, r.channel, r.version, r.issued_at, r.notes, installer});
  EXPECT_EQ(outcome(p, array.dump()), "not in canonical form");
}

TEST(CheckNotes, CountsCharactersNotBytes) {
  // Two bytes per character: 2000 of them are 4000 bytes and pass, and one character more is
  // refused.
  EXPECT_TRUE(check_notes(repeat("\xC3\xA9", 2000)));
  EXPECT_FALSE(check_notes(repeat("\xC3\xA9", 2001)));
  EXPECT_TRUE(check_notes("line\nline\n"));
}

// Bytes that are not UTF-8 never pass, and count one character each towards
// the length, so which of the two refusals comes does not depend on how a
// broken sequence would be repaired.
TEST(CheckNotes, BytesThatAreNotUtf8CountOneEach) {
  // "accepted" matches neither refusal, so notes that pass by mistake fail the comparison below.
  const auto refusal = [](const std::string& notes) {
    const auto checked = check_notes(notes);
    return checked ? std::string("accepted") : checked.error().message();
  };
  const std::string hidden = "invalid manifest: notes hold control characters";
  const std::string long_notes = "invalid manifest: notes are too long";
  EXPECT_EQ(refusal(repeat("\x80", 2000)), hidden);
  EXPECT_EQ(refusal(repeat("\x80", 2001)), long_notes);
  // A three-byte sequence missing its last byte counts as two: 1000 * 2 = 2000 is within the limit
  // and 1001 * 2 = 2002 is over. Counted as one each, both would be short enough.
  EXPECT_EQ(refusal(repeat("\xE2\x82", 1000)), hidden);
  EXPECT_EQ(refusal(repeat("\xE2\x82", 1001)), long_notes);
  // 666 * 3 + 2 = 2000 characters, exactly the limit, while 667 * 3 = 2001 below is over it.
  EXPECT_EQ(refusal(repeat("\xF0\x9F\x98", 666) + "ab"), hidden);
  EXPECT_EQ(refusal(repeat("\xF0\x9F\x98", 667)), long_notes);
  // These bytes would encode a surrogate, which UTF-8 forbids, so they count as three and not as
  // one character.
  EXPECT_EQ(refusal(repeat("\xED\xA0\x80", 667)), long_notes);
  EXPECT_EQ(refusal(repeat("\xC3\xA9", 1999) + "\xC0"), hidden);
  // Valid and broken parts add up: 5 + 1994 + 2 = 2001.
  EXPECT_EQ(refusal("fine " + repeat("\xC3\xA9", 1994) + "\xC0\xAF"), long_notes);
  EXPECT_EQ(refusal("ok\xE2\x82"), hidden);
}

}  // namespace
}  // namespace manifest
