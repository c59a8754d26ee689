#include "manifest/streamed.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"
#include "manifest/canonical.h"
#include "manifest/verify.h"

namespace manifest {
namespace {

using test::Publisher;
using test::streamed;
using test::valid_manifest;

Manifest with_escapes() {
  Manifest m = valid_manifest();
  m.version = "0.4.2 \"caf\xC3\xA9\" \\ build";
  m.args = {"tab\there", "", "ctl\x01\x1f", "line\nfeed", "\x7f", "\xE2\x82\xAC"};
  m.channel.reset();
  m.notes_url.reset();
  return m;
}

// Any cut of the text into pieces gives the record verify_manifest reads,
// files in order, escapes and characters beyond ASCII included.
TEST(VerifyManifestStreamed, ProvesTheRecordWhateverThePieces) {
  const Publisher p;
  for (const Manifest& m : {valid_manifest(), with_escapes()}) {
    const std::string text = canonical_json(m);
    const std::string signature = p.sign(text);
    for (std::size_t piece : {std::size_t{1}, std::size_t{5}, std::size_t{4096}, text.size()}) {
      const std::optional<Manifest> proven = streamed(text, signature, p, piece);
      ASSERT_TRUE(proven) << piece;
      EXPECT_EQ(*proven, m) << piece;
    }
    test::expect_streamed_agrees(p, text, signature);
  }
}

TEST(VerifyManifestStreamed, ProvesALargeBuild) {
  const Publisher p;
  Manifest m = valid_manifest();
  for (int i = 0; i < 5000; ++i) {
    m.files.push_back(
        {"Game/Content/d" + std::to_string(i % 40) + "/f" + std::to_string(i) + ".pak",
         static_cast<std::uint64_t>(i), std::string(64, 'e')});
    m.total_size += static_cast<std::uint64_t>(i);
  }
  const std::string text = canonical_json(m);
  const std::optional<Manifest> proven = streamed(text, p.sign(text), p, 65536);
  ASSERT_TRUE(proven);
  EXPECT_EQ(*proven, m);
}

// What cannot be read whole, or reads on past the manifest, or is signed for
// other bytes, is left to verify_manifest.
TEST(VerifyManifestStreamed, LeavesEveryDoubtToTheWholeProof) {
  const Publisher p;
  const std::string text = canonical_json(valid_manifest());
  const std::string signature = p.sign(text);
  const auto each = [](const FileView&) {};

  std::size_t calls = 0;
  const auto fails_midway = [&](std::string& out) {
    if (++calls > 3) return false;
    out = text.substr((calls - 1) * 10, 10);
    return true;
  };
  EXPECT_FALSE(verify_manifest_streamed(fails_midway, signature, p.keys, p.own, each));

  EXPECT_FALSE(streamed(text.substr(0, text.size() - 1), signature, p));
  EXPECT_FALSE(streamed(text + "\n", p.sign(text + "\n"), p));
  EXPECT_FALSE(streamed(text, p.sign(text + " "), p));
  const Publisher stranger;
  EXPECT_FALSE(streamed(text, stranger.sign(text), p));
}

// One pass over a download gives back, whatever the text holds, its digest
// and the text itself: the file entries handed on are written again from
// the table they went to, the rest is what came. A fault at any byte, in
// any cut into pieces, gives back exactly the bytes that were read.
TEST(ReadManifestStreamed, GivesBackTheWholeTextWhereverItStopsBeingCanonical) {
  Manifest m = with_escapes();
  m.files.push_back({"Quennith/Content/extra.pak", 7, std::string(64, 'd')});
  m.total_size += 7;
  const std::string text = canonical_json(m);
  std::vector<std::string> texts = {text, text + "\n", text + "}", "", "[1,2]", "{\"schema\":2}"};
  for (std::size_t at = 0; at <= text.size(); at += 3) {
    texts.push_back(std::string(text).insert(at, " "));
    texts.push_back(text.substr(0, at));
  }
  // A file that breaks its own rules, after one that was handed on.
  texts.push_back(test::replaced(text, "\"Quennith/Content/Paks/base.pak\"", "\"../base.pak\""));
  for (const std::string& read : texts) {
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{65536}}) {
      std::size_t at = 0;
      FileTable handed_on;
      ReadBack back;
      const std::optional<StreamedReading> reading = read_manifest_streamed(
          [&](std::string& out) {
            out.assign(read, at, piece);
            at += out.size();
            return true;
          },
          [&](const FileView& file) { handed_on.add(file.path, file.size, file.digest); }, back);
      ASSERT_EQ(whole_text(back, handed_on), read) << piece;
      EXPECT_EQ(back.digest, Blake2b512::of(read)) << piece;
      // A text read whole in the canonical form keeps only its fields
      // besides the files.
      if (read == text) {
        ASSERT_TRUE(reading) << piece;
        std::string entries;
        append_canonical_files(entries, handed_on);
        EXPECT_EQ(handed_on.size(), m.files.size());
        EXPECT_EQ(back.kept.size(), text.size() - entries.size()) << piece;
      }
    }
  }
}

}  // namespace
}  // namespace manifest
