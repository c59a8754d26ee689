/*
 * Publishes a whole world into a temporary folder and has check_published read it back, first
 * untouched and then with one fault at a time. The fixture publishes afresh before each of its
 * tests, so they work on real files and share nothing. Faults are made by rewriting or removing
 * published files, and blobs are found through the channel's manifest because they are named by
 * their hash. Before that, the demo key and the generated game files are tested on their own,
 * since the published folder is built from both.
 */
#include "world/publish.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "manifest/builtin_key.h"
#include "manifest/reading.h"
#include "testsupport/temp_folder.h"
#include "world/check.h"
#include "world/demo_key.h"
#include "world/game_build.h"

namespace world {
namespace {

namespace fs = std::filesystem;

// The file is compared byte for byte, so even a line feed added to demo-key.pub fails here.
TEST(DemoKey, CommittedPublicKeyIsTheOneTheSeedMakes) {
  const std::string committed =
      testsupport::read_file(fs::path(QN_WORLD_SOURCE_DIR) / "demo-key.pub");
  EXPECT_EQ(committed, demo_public_key_text());
  EXPECT_EQ(committed.size(), 113u);
  // The same seed, the same key: nothing random goes into it.
  EXPECT_EQ(demo_key().sign("bytes"), demo_key().sign("bytes"));
}

TEST(GameBuild, EveryChannelHasTheExecutableNestedFoldersAndARepeatedContent) {
  const std::vector<ChannelBuild> builds = channel_builds();
  std::set<std::string> channels;
  for (const ChannelBuild& build : builds) channels.insert(build.channel);
  // Compared as sets: the order of the builds is free, but a channel added or dropped must be
  // changed here too.
  EXPECT_EQ(channels, (std::set<std::string>{"pre-alpha", "test", "dev"}));
  for (const ChannelBuild& build : builds) {
    SCOPED_TRACE(build.channel);
    const std::vector<BuildFile> files = game_files(build, "program bytes");
    ASSERT_FALSE(files.empty());
    EXPECT_EQ(files.front().path, kExePath);
    EXPECT_EQ(files.front().bytes, "program bytes");
    std::set<std::string> contents;
    bool nested = false;
    for (const BuildFile& file : files) {
      contents.insert(file.bytes);
      // Three slashes mean a file at least three folders deep, such as
      // data/maps/old-keep/keep.map.
      nested = nested || std::count(file.path.begin(), file.path.end(), '/') >= 3;
    }
    // The set keeps equal contents once, so fewer contents than files means that at least two
    // files have the same bytes.
    EXPECT_LT(contents.size(), files.size()) << "no content repeats";
    EXPECT_TRUE(nested) << "no folder inside a folder";
  }
}

// The helpers are public and const because the tampering cases below call them from lambdas that
// hold only a `const Published&`.
class Published : public ::testing::Test {
 public:
  // Run by the test framework before each test, and by hand between the tampering cases. It can be
  // repeated on the same folder because publish_world empties it first.
  void SetUp() override {
    auto published =
        publish_world(folder(), demo_key(), "client program", std::chrono::system_clock::now());
    ASSERT_TRUE(published) << published.error();
  }
  fs::path folder() const { return temp_.path() / "published"; }
  // Looks the path up in the manifest as it stands on disk, without checking the signature, and
  // turns the file's hash into its blob's place. ASSERT cannot be used in a function that returns
  // a value, so a failure is recorded and an empty path returned.
  fs::path blob_of(const std::string& channel, const std::string& path) const {
    auto m =
        manifest::read_manifest_json(testsupport::read_file(folder() / manifest_path(channel)));
    if (!m) {
      ADD_FAILURE() << m.error();
      return {};
    }
    for (const manifest::FileView file : m->files) {
      if (file.path == path) return folder() / blob_path(channel, file.sha256());
    }
    ADD_FAILURE() << "no file " << path << " on " << channel;
    return {};
  }

 private:
  testsupport::TempFolder temp_;
};

TEST_F(Published, WhatIsPublishedVerifiesWithTheWorldsKey) {
  auto checked = check_published(folder(), demo_public_key_text());
  EXPECT_TRUE(checked) << checked.error();
  // Another key does not do: the check really looks at the signatures.
  auto other = check_published(folder(), testsigner::KeyPair::generate().public_key_text());
  ASSERT_FALSE(other);
  EXPECT_NE(other.error().find("no trusted key signed this manifest"), std::string::npos)
      << other.error();
}

// The demo build sets QN_TRUSTED_PUBLIC_KEY to the world's key; there the
// launcher's own built-in key must accept everything the world publishes.
TEST_F(Published, ABuildThatTrustsTheWorldAcceptsItsBuilds) {
  if (manifest::kBuiltInPublicKey != demo_public_key_text()) {
    GTEST_SKIP() << "this build trusts the publisher's key, not the world's";
  }
  auto checked = check_published(folder(), std::string(manifest::kBuiltInPublicKey));
  EXPECT_TRUE(checked) << checked.error();
}

TEST_F(Published, ManifestIsItsCanonicalFormWithTheSignatureBeside) {
  const std::string text = testsupport::read_file(folder() / manifest_path("dev"));
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.front(), '{');
  // The closing brace must be the very last byte. A line feed after it is refused even when the
  // signature covers it, as the first tampering case shows.
  EXPECT_EQ(text.back(), '}');
  EXPECT_TRUE(fs::is_regular_file(folder() / (manifest_path("dev") + ".sig")));
  EXPECT_NE(text.find(R"("blob_base":"blobs/")"), std::string::npos);
  EXPECT_NE(text.find(R"("exe":"bin/quennith-client")"), std::string::npos);
}

// One way to damage the published folder and the error it must lead to. `spoil` gets the fixture,
// not a path, so that it can find blobs by channel and file name.
struct Tampering {
  const char* name;
  std::function<void(const Published&)> spoil;
  const char* expected;  // a part of the error
};

TEST_F(Published, EveryFaultInTheFolderIsFound) {
  const std::vector<Tampering> cases = {
      {"manifest with a trailing line feed, signed so",
       [](const Published& p) {
         // The changed text is signed again with the right key. Without that the signature would
         // fail first and the canonical form would never be reached.
         const fs::path file = p.folder() / manifest_path("dev");
         const std::string text = testsupport::read_file(file) + "\n";
         testsupport::write_file(file, text);
         testsupport::write_file(fs::path(file.string() + ".sig"), demo_key().sign(text));
       },
       "dev: the manifest does not verify: not in canonical form"},
      {"signature of another key",
       [](const Published& p) {
         // The manifest stays as it was and the signature is a genuine one, so only the choice of
         // key can be at fault.
         const fs::path file = p.folder() / manifest_path("test");
         testsupport::write_file(
             fs::path(file.string() + ".sig"),
             testsigner::KeyPair::generate().sign(testsupport::read_file(file)));
       },
       "test: the manifest does not verify: no trusted key signed this manifest"},
      {"blob with one byte changed",
       [](const Published& p) {
         const fs::path blob = p.blob_of("pre-alpha", "data/paks/core.pak");
         std::string bytes = testsupport::read_file(blob);
         // Flipping one bit keeps the length, so the size check passes and the hash has to find
         // the change. The blob must be longer than 1000 bytes for this.
         bytes[1000] = static_cast<char>(bytes[1000] ^ 1);
         testsupport::write_file(blob, bytes);
       },
       "pre-alpha: data/paks/core.pak: blob has the wrong SHA-256"},
      {"blob cut short",
       [](const Published& p) {
         const fs::path blob = p.blob_of("dev", "data/world.txt");
         // Dropping the first byte changes both the size and the hash; the expected error shows
         // that the size is reported.
         testsupport::write_file(blob, testsupport::read_file(blob).substr(1));
       },
       "dev: data/world.txt: blob has the wrong size"},
      {"blob missing",
       [](const Published& p) { fs::remove(p.blob_of("dev", "data/maps/old-keep/keep.map")); },
       "dev: data/maps/old-keep/keep.map: reading"},
      {"installer with one byte changed",
       [](const Published& p) {
         // The installer lies under its file name, not its hash, so the version in this name must
         // follow the one that is published.
         const fs::path file = p.folder() / feed_folder("stable") / "QuennithSetup-0.1.2.exe";
         std::string bytes = testsupport::read_file(file);
         bytes[0] = static_cast<char>(bytes[0] ^ 1);
         testsupport::write_file(file, bytes);
       },
       "launcher stable: QuennithSetup-0.1.2.exe: blob has the wrong SHA-256"},
      {"feed without its signature",
       [](const Published& p) { fs::remove(p.folder() / (feed_path("test") + ".sig")); },
       "launcher test: reading"},
  };
  for (const Tampering& tampering : cases) {
    SCOPED_TRACE(tampering.name);
    // Publishing again wipes out the damage of the case before, so each case has exactly one
    // fault.
    SetUp();
    tampering.spoil(*this);
    auto checked = check_published(folder(), demo_public_key_text());
    ASSERT_FALSE(checked);
    EXPECT_NE(checked.error().find(tampering.expected), std::string::npos) << checked.error();
  }
}

TEST_F(Published, PublishingAgainEmptiesTheFolderFirst) {
  // No manifest names this file, so publishing over the old folder would leave it there; only
  // emptying the folder removes it.
  testsupport::write_file(folder() / "client" / "dev" / "blobs" / "stale", "left over");
  auto again =
      publish_world(folder(), demo_key(), "client program", std::chrono::system_clock::now());
  ASSERT_TRUE(again) << again.error();
  EXPECT_FALSE(fs::exists(folder() / "client" / "dev" / "blobs" / "stale"));
}

}  // namespace
}  // namespace world
