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

}  // namespace
}  // namespace manifest
