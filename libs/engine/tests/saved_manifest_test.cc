#include "engine/saved_manifest.h"

#include <gtest/gtest.h>

#include "signed_build.h"

namespace engine {
namespace {

using test::BuildFile;
using test::Publisher;
using testsupport::TempFolder;
using testsupport::write_file;

const std::vector<BuildFile> kFiles = {{"bin/game", "#!game"}, {"data/a.pak", "pak bytes"}};

TEST(SavedManifest, BothHalvesOrNothing) {
  TempFolder dir;
  const auto root = dir / "client" / "dev";
  auto none = read_saved_manifest(root, 5);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);

  write_file(saved_signature_path(root, 5), "sig");
  auto half = read_saved_manifest(root, 5);
  ASSERT_TRUE(half);
  EXPECT_FALSE(*half);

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
  write_file(saved_signature_path(root, 5), "sig\xFF");
  auto not_text = read_saved_manifest(root, 5);
  ASSERT_FALSE(not_text);
  EXPECT_EQ(not_text.error().message(),
            "reading manifest of build 5: stream did not contain valid UTF-8");

  std::filesystem::remove(saved_manifest_path(root, 5));
  std::filesystem::create_directories(saved_manifest_path(root, 5));
  auto folder = read_saved_manifest(root, 5);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().message(), "reading manifest of build 5: Is a directory (os error 21)");
}

TEST(LoadBuild, OnlyAProvenManifestOfThatBuildCounts) {
  TempFolder dir;
  const Publisher publisher;
  const auto install = dir / "client";
  const auto root = channel_root(install, "dev");
  const EngineConfig config = publisher.config(install);
  publisher.install(root, 7, kFiles);

  auto loaded = load_build(config, root, 7);
  ASSERT_TRUE(loaded);
  ASSERT_TRUE(*loaded);
  EXPECT_EQ((*loaded)->build, 7u);
  EXPECT_EQ((*loaded)->build_dir, build_dir(root, 7));
  EXPECT_EQ((*loaded)->manifest.files.size(), 2u);

  // Saved under another number: not that build.
  publisher.save(root, 8, Publisher::manifest_of(7, kFiles));
  auto other = load_build(config, root, 8);
  ASSERT_TRUE(other);
  EXPECT_FALSE(*other);

  // Signed by a stranger: refused, so absent.
  const Publisher stranger;
  stranger.save(root, 9, Publisher::manifest_of(9, kFiles));
  auto foreign = load_build(config, root, 9);
  ASSERT_TRUE(foreign);
  EXPECT_FALSE(*foreign);

  // Made for a newer launcher: absent too.
  auto newer = Publisher::manifest_of(10, kFiles);
  newer.min_launcher = "0.2.0";
  publisher.save(root, 10, newer);
  auto too_new = load_build(config, root, 10);
  ASSERT_TRUE(too_new);
  EXPECT_FALSE(*too_new);
}

}  // namespace
}  // namespace engine
