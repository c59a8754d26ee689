/*
 * Saves manifests and signatures to a temporary folder and checks what the engine makes of them.
 * read_saved_manifest hands back the raw pair, load_build and visit_saved_build decide whether it
 * proves a given build, and reuse_sources gathers contents from proven builds for plan_files to
 * act on. Results have two layers: the outer one fails when reading fails, while an empty inner
 * one means there is no such build. The tests therefore assert the outer layer before looking into
 * the inner one.
 */
#include "engine/saved_manifest.h"

#include <gtest/gtest.h>

#include <map>

#include "engine/apply.h"
#include "engine/hash.h"
#include "engine/layout.h"
#include "engine/plan.h"
#include "manifest/canonical.h"
#include "signed_build.h"

namespace engine {
namespace {

using test::BuildFile;
using test::Publisher;
using testsupport::TempFolder;
using testsupport::write_file;

// Order matters, because manifest_of takes the first entry as the executable.
const std::vector<BuildFile> kFiles = {{"bin/game", "#!game"}, {"data/a.pak", "pak bytes"}};

TEST(SavedManifest, BothHalvesOrNothing) {
  TempFolder dir;
  const auto root = dir / "client" / "dev";
  auto none = read_saved_manifest(root, 5);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);

  // The signature alone is still no saved manifest. It counts as absent and not as an error.
  write_file(saved_signature_path(root, 5), "sig");
  auto half = read_saved_manifest(root, 5);
  ASSERT_TRUE(half);
  EXPECT_FALSE(*half);

  // Neither half would prove anything, yet both come back byte for byte: reading checks no
  // signature and leaves that to load_build.
  write_file(saved_manifest_path(root, 5), "{\"bytes\":1}");
  auto both = read_saved_manifest(root, 5);
  ASSERT_TRUE(both);
  ASSERT_TRUE(*both);
  EXPECT_EQ((*both)->bytes, "{\"bytes\":1}");
  EXPECT_EQ((*both)->signature, "sig");
}

TEST(SavedManifest, UnreadableHalvesAreErrors) {
  TempFolder dir;
  const auto root = dir / "dev";
  write_file(saved_manifest_path(root, 5), "{}");
  // The byte 0xFF cannot occur in UTF-8. The bad half is the signature, but the error speaks of
  // the manifest of build 5, since the pair is read as one thing.
  write_file(saved_signature_path(root, 5), "sig\xFF");
  auto not_text = read_saved_manifest(root, 5);
  ASSERT_FALSE(not_text);
  EXPECT_EQ(not_text.error().message(),
            "reading manifest of build 5: stream did not contain valid UTF-8");

  std::filesystem::remove(saved_manifest_path(root, 5));
  // The broken signature from above is still there, so both halves are now unreadable and the
  // manifest's error is the one reported.
  std::filesystem::create_directories(saved_manifest_path(root, 5));
  auto folder = read_saved_manifest(root, 5);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().message(), "reading manifest of build 5: Is a directory (os error 21)");
}

// A channel whose build 7 is installed and whose saved manifests the test
// adds to.
struct Channel {
  // Members are initialised in the order they are declared: root and config are computed from dir
  // and publisher, so those two must stay above them.
  TempFolder dir;
  const Publisher publisher;
  const std::filesystem::path root = channel_root(dir / "client", "dev");
  const EngineConfig config = publisher.config(dir / "client");

  Channel() { publisher.install(root, 7, kFiles); }
};

TEST(LoadBuild, OnlyAProvenManifestOfThatBuildCounts) {
  const Channel channel;
  const Publisher& publisher = channel.publisher;
  const auto& root = channel.root;
  const EngineConfig& config = channel.config;

  // The good case comes first, so the refusals below can be put down to the one thing each of them
  // changes.
  auto loaded = load_build(config, root, 7);
  ASSERT_TRUE(loaded);
  ASSERT_TRUE(*loaded);
  EXPECT_EQ((*loaded)->build, 7u);
  EXPECT_EQ((*loaded)->build_dir, build_dir(root, 7));
  EXPECT_EQ((*loaded)->manifest.files.size(), 2u);

  // Saved under another number: not that build.
  publisher.save(root, 8, Publisher::manifest_of(7, kFiles));
  // The signature is good here. What rules the manifest out is that it says 7 while the file name
  // says 8.
  auto other = load_build(config, root, 8);
  ASSERT_TRUE(other);
  EXPECT_FALSE(*other);

  // Signed by a stranger: refused, so absent.
  const Publisher stranger;
  // A second Publisher generates its own key pair, which config does not trust.
  stranger.save(root, 9, Publisher::manifest_of(9, kFiles));
  auto foreign = load_build(config, root, 9);
  ASSERT_TRUE(foreign);
  EXPECT_FALSE(*foreign);

  // Made for a newer launcher: absent too.
  auto newer = Publisher::manifest_of(10, kFiles);
  // The field is changed before save signs the text, so the signature holds and the launcher
  // version alone decides.
  newer.min_launcher = "0.2.0";
  publisher.save(root, 10, newer);
  auto too_new = load_build(config, root, 10);
  ASSERT_TRUE(too_new);
  EXPECT_FALSE(*too_new);
}

// The proof without the file list decides every saved manifest as
// load_build does: the same build, the same files in order, the same
// absence and the same error, whichever way it is decided.
TEST(VisitSavedBuild, DecidesAsLoadBuild) {
  const Channel channel;
  const Publisher& publisher = channel.publisher;
  const auto& root = channel.root;
  const EngineConfig& config = channel.config;
  // Builds 8 to 10 repeat the refusals of the test above; 11 to 14 add a wrong form, two
  // unreadable pairs and a lone signature.
  publisher.save(root, 8, Publisher::manifest_of(7, kFiles));
  const Publisher stranger;
  stranger.save(root, 9, Publisher::manifest_of(9, kFiles));
  auto newer = Publisher::manifest_of(10, kFiles);
  newer.min_launcher = "0.2.0";
  publisher.save(root, 10, newer);
  // Signed, but not in the one form a manifest is signed in.
  const std::string pretty = " " + manifest::canonical_json(Publisher::manifest_of(11, kFiles));
  // The signature is made over the text with its leading space, so it matches the saved bytes and
  // just the form is wrong. Publisher::save cannot be used, as it writes the canonical form.
  ASSERT_TRUE(save_manifest(root, 11, pretty, publisher.sign(pretty)));
  write_file(saved_manifest_path(root, 12),
             manifest::canonical_json(Publisher::manifest_of(12, kFiles)));
  write_file(saved_signature_path(root, 12), "sig\xFF");
  std::filesystem::create_directories(saved_manifest_path(root, 13));
  write_file(saved_signature_path(root, 13), "sig");
  // Build 14 gets no manifest, so it is the half pair that reads as absent.
  write_file(saved_signature_path(root, 14), "sig");

  for (std::uint64_t build = 7; build <= 14; ++build) {
    manifest::FileTable files;
    // The second callback empties the table, so files handed over before it runs do not count. The
    // table compared below holds just what was added after the last clearing.
    auto visited = visit_saved_build(
        config, root, build,
        [&](const manifest::FileView& file) { files.add(file.path, file.size, file.digest); },
        [&] { files.clear(); });
    auto loaded = load_build(config, root, build);
    // The two must agree on three levels in turn: failure and its message, then absence, then
    // content.
    ASSERT_EQ(visited.has_value(), loaded.has_value()) << build;
    if (!loaded) {
      EXPECT_EQ(visited.error().message(), loaded.error().message()) << build;
      continue;
    }
    ASSERT_EQ(visited->has_value(), loaded->has_value()) << build;
    if (!*loaded) continue;
    EXPECT_EQ(files, (*loaded)->manifest.files) << build;
    // The visit returns the manifest without its files, which went to the callback, so the list is
    // removed from a copy before comparing.
    manifest::Manifest head = (*loaded)->manifest;
    head.files.clear();
    EXPECT_EQ(**visited, head) << build;
  }
}

// Other builds lend their contents, lowest build first, only when their
// saved manifest is proven (signed by a stranger or not in the canonical
// form, it lends nothing) and never the build being planned; a plan made
// from the map moved into it names the same places.
TEST(ReuseSources, OnlyProvenOtherBuildsLend) {
  const Channel channel;
  const Publisher& publisher = channel.publisher;
  const auto& root = channel.root;
  const Publisher stranger;
  stranger.install(root, 8, {{"bin/game", "#!game"}, {"data/b.pak", "b bytes"}});
  // bin/game2 has the same bytes as bin/game of build 7. Both builds are proven, so the lower one
  // is expected as the source.
  publisher.install(root, 9, {{"bin/game2", "#!game"}, {"data/c.pak", "c bytes"}});
  const std::vector<BuildFile> not_canonical = {{"bin/game", "#!game"}, {"data/d.pak", "d"}};
  // The files are written by hand because install would also save a canonical manifest. The
  // trailing newline is signed along with the rest, so only the form is at fault.
  for (const auto& f : not_canonical) write_file(build_dir(root, 10) / f.path, f.bytes);
  const std::string pretty =
      manifest::canonical_json(Publisher::manifest_of(10, not_canonical)) + "\n";
  ASSERT_TRUE(save_manifest(root, 10, pretty, publisher.sign(pretty)));
  // Build 11 is the one planned below. It is proven, so "e bytes" would show up in the map if its
  // own files were lent.
  publisher.install(root, 11, {{"bin/game", "#!game"}, {"data/e.pak", "e bytes"}});

  auto reuse = reuse_sources(channel.config, root, 11);
  ASSERT_TRUE(reuse) << reuse.error().message();
  std::map<std::string, std::string> lent;
  for (const auto& [content, source] : *reuse) lent[content] = source.path;
  // Contents are keyed by the hex SHA-256 of their bytes. "b bytes", "d" and "e bytes" must be
  // missing.
  const std::map<std::string, std::string> want = {
      {Sha256::hex_of("#!game"), (build_dir(root, 7) / "bin/game").native()},
      {Sha256::hex_of("pak bytes"), (build_dir(root, 7) / "data/a.pak").native()},
      {Sha256::hex_of("c bytes"), (build_dir(root, 9) / "data/c.pak").native()},
  };
  EXPECT_EQ(lent, want);

  // x and y want the same 7 bytes: x reuses the copy in build 9 and y becomes same(0), pointing at
  // entry 0 of this list. z comes from build 7, and w has no lender, so it is downloaded.
  const manifest::FileTable files = {
      {"x", 7, Sha256::hex_of("c bytes")},
      {"y", 7, Sha256::hex_of("c bytes")},
      {"z", 9, Sha256::hex_of("pak bytes")},
      {"w", 7, Sha256::hex_of("e bytes")},
  };
  const auto folder = build_dir(root, 12);
  // This call must come before the one that moves the map, which gives up its contents.
  const std::vector<FileAction> plan = plan_files(files, folder, *reuse);
  const std::vector<FileAction> expected = {
      FileAction::reuse(want.at(Sha256::hex_of("c bytes"))),
      FileAction::same(0),
      FileAction::reuse(want.at(Sha256::hex_of("pak bytes"))),
      FileAction::download(),
  };
  EXPECT_EQ(plan, expected);
  EXPECT_EQ(plan_files(files, folder, std::move(*reuse)), expected);
}

}  // namespace
}  // namespace engine
