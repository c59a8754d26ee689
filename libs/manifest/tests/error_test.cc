/*
 * Pins down the exact wording and the accessors of the manifest error type. Each check builds an
 * error through a named constructor or the free helpers `invalid` and `path_error`, then compares
 * `message()`, `debug()` or the stored fields with literals. The cases share no state, so a change
 * of wording shows up here as a failed string comparison.
 */
#include "manifest/error.h"

#include <gtest/gtest.h>

namespace manifest {
namespace {

TEST(ManifestError, DisplayTexts) {
  EXPECT_EQ(ManifestError::signature("The signature verification failed").message(),
            "signature: The signature verification failed");
  EXPECT_EQ(ManifestError::untrusted_key().message(), "no trusted key signed this manifest");
  EXPECT_EQ(ManifestError::parse("expected value at line 1 column 1").message(),
            "not JSON of the expected shape: expected value at line 1 column 1");
  EXPECT_EQ(ManifestError::not_canonical().message(), "not in canonical form");
  EXPECT_EQ(ManifestError::too_new(1, "0.2.0").message(),
            "made for a newer launcher (schema 1, launcher 0.2.0 or newer)");
  // The largest 32-bit unsigned value must print in full; held as a signed int it would come out
  // as -1. The launcher text "x" is no version, yet it is shown as given.
  EXPECT_EQ(ManifestError::too_new(4294967295u, "x").message(),
            "made for a newer launcher (schema 4294967295, launcher x or newer)");
  EXPECT_EQ(invalid("bad channel name").message(), "invalid manifest: bad channel name");
  EXPECT_EQ(path_error("con/a.txt", "reserved device name").message(),
            "invalid path \"con/a.txt\": reserved device name");
}

TEST(ManifestError, PathIsWrittenInDebugForm) {
  struct Case {
    // A std::string, since one case holds a zero byte: "nul\0x" with length 5 keeps all five
    // bytes, where a C string would end after three.
    std::string path;
    const char* shown;
  };
  const Case cases[] = {
      {"a\\b", R"("a\\b")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"tab\there", R"("tab\there")"},
      {"cr\rlf\n", R"("cr\rlf\n")"},
      {std::string("nul\0x", 5), R"("nul\0x")"},
      {"bell\x07", R"("bell\u{7}")"},
      {"del\x7F", R"("del\u{7f}")"},
      {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
      {"e\xCC\x81", R"("e\u{301}")"},
      {"zero\xE2\x80\x8Bwidth", R"("zero\u{200b}width")"},
      {"rtl\xE2\x80\xAE", R"("rtl\u{202e}")"},
      {"bom\xEF\xBB\xBF", R"("bom\u{feff}")"},
      {"nbsp\xC2\xA0", R"("nbsp\u{a0}")"},
      {"it's", R"("it's")"},
      {"bad\xFF", R"("bad\xFF")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(path_error(c.path, "empty").message(),
              "invalid path " + std::string(c.shown) + ": empty");
  }
}

TEST(ManifestError, DebugForm) {
  EXPECT_EQ(ManifestError::signature("x\"y").debug(), R"(Signature("x\"y"))");
  EXPECT_EQ(ManifestError::untrusted_key().debug(), "UntrustedKey");
  EXPECT_EQ(ManifestError::parse("p").debug(), R"(Parse("p"))");
  EXPECT_EQ(ManifestError::not_canonical().debug(), "NotCanonical");
  EXPECT_EQ(ManifestError::too_new(2, "0.2.0").debug(),
            R"(TooNew { schema: 2, min_launcher: "0.2.0" })");
  EXPECT_EQ(invalid("bad commit").debug(), R"(Invalid("bad commit"))");
  EXPECT_EQ(path_error("con/a.txt", "reserved device name").debug(),
            R"(Path { path: "con/a.txt", why: "reserved device name" })");
}

TEST(ManifestError, KindsAndFields) {
  const ManifestError e = ManifestError::too_new(1, "0.2.0");
  EXPECT_EQ(e.kind(), ManifestError::Kind::TooNew);
  EXPECT_EQ(e.schema(), 1u);
  EXPECT_EQ(e.min_launcher(), "0.2.0");
  const ManifestError p = path_error("A/b", "duplicate (ignoring case)");
  EXPECT_EQ(p.kind(), ManifestError::Kind::Path);
  EXPECT_EQ(p.path(), "A/b");
  EXPECT_EQ(p.why(), "duplicate (ignoring case)");
  EXPECT_EQ(invalid("x"), invalid("x"));
  // Same text, different kind: equality must compare the kind too.
  EXPECT_NE(invalid("x"), ManifestError::parse("x"));
}

}  // namespace
}  // namespace manifest
