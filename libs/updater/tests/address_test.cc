/*
 * Pins which addresses the updater accepts at each stage, from the built-in base through the
 * feed's address to the installer's, and how the engine's download errors become the updater's
 * own. The helpers config_for and address turn text into the types the functions take and record a
 * test failure when that does not work. Many expectations compare an error's whole text, so
 * rewording an error in the updater means changing it here as well.
 */
#include "updater/address.h"

#include <gtest/gtest.h>

#include "updater/config.h"

namespace updater {
namespace {

// A public key in minisign's two-line form, a comment and then the key in base64. The first test
// expects the id named in the comment back from trusted_keys, so key and expectation change
// together.
constexpr const char* kKey =
    "untrusted comment: minisign public key 730F866332FFC771\n"
    "RWRxx/8yY4YPc78E2wQVrXHIFhhS2SkAorHqMoecWG6BWWXRbh3itAAG\n";

UpdaterConfig config_for(const std::string& base, const std::string& channel = "stable",
                         bool plain = false) {
  auto config = make_config(BuiltIns{base, {kKey}, plain}, "/data", channel);
  // EXPECT rather than ASSERT: a fatal assertion returns without a value, which a function with a
  // result cannot do. The default configuration below keeps a failed make_config from being read
  // as a value.
  EXPECT_TRUE(config) << (config ? "" : config.error());
  return config ? std::move(config).value() : UpdaterConfig();
}

url::Url address(std::string_view text) {
  auto parsed = url::parse(text);
  EXPECT_TRUE(parsed) << text;
  return parsed ? *parsed : url::Url{};
}

TEST(UpdaterConfig, TheFeedLiesBelowTheBuiltInBaseForTheChannel) {
  const UpdaterConfig config = config_for("https://dl.quennith.example");
  EXPECT_EQ(config.feed.href(), "https://dl.quennith.example/launcher/stable/latest.json");
  EXPECT_EQ(config.launcher_dir, std::filesystem::path("/data/launcher"));
  EXPECT_EQ(config.channel, "stable");
  // Nothing passed in sets the version. The feed tests build on it: there 0.1.1 counts as the
  // newest and 0.1.0 as older.
  EXPECT_EQ(config.version.text(), "0.1.1");
  EXPECT_FALSE(config.allow_plain_http);
  ASSERT_EQ(config.trusted_keys.size(), 1u);
  EXPECT_EQ(config.trusted_keys[0].id, "730F866332FFC771");
  // The base above has no slash at its end and this one has; both give one slash before launcher.
  EXPECT_EQ(config_for("https://dl.quennith.example/", "test").feed.href(),
            "https://dl.quennith.example/launcher/test/latest.json");
}

TEST(UpdaterConfig, OnlyTheTwoExactChannelsAndAnAddressThatPasses) {
  // The name must match to the letter: another case, an unknown name, an empty one and a trailing
  // space are all refused.
  for (const char* channel : {"Stable", "beta", "", "stable "}) {
    auto config = make_config(BuiltIns{"https://dl.quennith.example/", {kKey}}, "/d", channel);
    ASSERT_FALSE(config) << channel;
    EXPECT_EQ(config.error(),
              "the feed could not be read: invalid manifest: unknown launcher channel");
  }
  auto bad = make_config(BuiltIns{"not an address", {kKey}}, "/d", "stable");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().rfind("bad download address: ", 0), 0u);
  // A plain-http base is refused unless the built-ins allow it.
  auto plain = make_config(BuiltIns{"http://127.0.0.1:8080/", {kKey}}, "/d", "stable");
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error(), "http://127.0.0.1 is not an address the updater may use");
  EXPECT_TRUE(make_config(BuiltIns{"http://127.0.0.1:8080/", {kKey}, true}, "/d", "stable"));
}

TEST(UpdaterAddress, OnlyTheDownloadHostOverHttpsOrLoopbackWhenAllowed) {
  struct Case {
    const char* address;
    bool plain_allowed;
    const char* refusal;  // null: passes
  };
  const Case cases[] = {
      {"https://dl.quennith.example/launcher/x.exe", false, nullptr},
      {"https://dl.quennith.example:443/x.exe", false, nullptr},
      {"https://dl.quennith.example:8443/x.exe", false, "https://dl.quennith.example"},
      {"https://dl.quennith.example/x.exe?v=1", false, "https://dl.quennith.example"},
      {"https://dl.quennith.example/x.exe#top", false, "https://dl.quennith.example"},
      {"https://me@dl.quennith.example/x.exe", false, "https://dl.quennith.example"},
      {"https://cdn.example/x.exe", false, "https://cdn.example"},
      {"http://dl.quennith.example/x.exe", false, "http://dl.quennith.example"},
      {"http://127.0.0.1:8080/x.exe", false, "http://127.0.0.1"},
      {"http://localhost:8080/x.exe", false, "http://localhost"},
      {"http://127.0.0.1:8080/x.exe", true, nullptr},
      {"http://[::1]:8080/x.exe", true, nullptr},
      {"http://localhost:8080/x.exe", true, nullptr},
      {"http://127.0.0.1/x.exe", true, "http://127.0.0.1"},
      {"http://127.0.0.1:80/x.exe", true, "http://127.0.0.1"},
      {"http://127.0.0.2:8080/x.exe", true, "http://127.0.0.2"},
      {"http://10.0.0.1:8080/x.exe", true, "http://10.0.0.1"},
      {"ftp://dl.quennith.example/x.exe", true, "ftp://dl.quennith.example"},
      {"file:///x.exe", true, "file://"},
  };
  for (const Case& c : cases) {
    auto checked = check_address(address(c.address), "dl.quennith.example", c.plain_allowed);
    if (!c.refusal) {
      EXPECT_TRUE(checked) << c.address;
      continue;
    }
    ASSERT_FALSE(checked) << c.address;
    EXPECT_EQ(checked.error().kind(), UpdaterError::Kind::ForeignAddress) << c.address;
    EXPECT_EQ(checked.error().message(),
              std::string(c.refusal) + " is not an address the updater may use")
        << c.address;
  }
}

TEST(UpdaterAddress, InstallerAddressesResolveIntoTheFeedsFolderAndKeepItsOrigin) {
  const UpdaterConfig config = config_for("https://dl.quennith.example/");
  auto bare = resolve_installer_url(config, "QuennithSetup-0.2.0.exe");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->href(), "https://dl.quennith.example/launcher/stable/QuennithSetup-0.2.0.exe");

  auto other = resolve_installer_url(config, "https://cdn.example/QuennithSetup-0.2.0.exe");
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().message(), "https://cdn.example is not an address the updater may use");

  // The same host on another port of this machine is another origin.
  const UpdaterConfig local = config_for("http://127.0.0.1:8080/", "stable", true);
  auto moved = resolve_installer_url(local, "http://127.0.0.1:8081/x.exe");
  ASSERT_FALSE(moved);
  // The port is left out of the text, so the refused host reads the same as the feed's own; the
  // difference is 8081 against 8080.
  EXPECT_EQ(moved.error().message(), "http://127.0.0.1 is not an address the updater may use");
  // A path from the root leaves /launcher/stable/ but stays on port 8080 of the same host, and
  // that is enough: the origin is bound, not the folder.
  EXPECT_TRUE(resolve_installer_url(local, "/elsewhere/x.exe"));
}

TEST(UpdaterAddress, EngineDownloadErrorsBecomeTheUpdatersKinds) {
  const auto no_answer = error_from_fetch(engine::EngineError::no_answer("connection refused"));
  EXPECT_EQ(no_answer.kind(), UpdaterError::Kind::Unreachable);
  EXPECT_EQ(no_answer.message(),
            "the download server did not answer: " +
                engine::EngineError::no_answer("connection refused").message());
  EXPECT_EQ(error_from_fetch(engine::EngineError::size_mismatch("x")).message(),
            "the installer does not match the signed feed (size)");
  EXPECT_EQ(error_from_fetch(engine::EngineError::shorter_on_server("x")).kind(),
            UpdaterError::Kind::Mismatch);
  EXPECT_EQ(error_from_fetch(engine::EngineError::cancelled()).message(), "cancelled");
  EXPECT_EQ(error_from_fetch(engine::EngineError::foreign_address("https://x")).message(),
            "https://x is not an address the updater may use");
  const auto io =
      error_from_fetch(engine::io_error("opening", "/d/a.part", platform::OsError::from_code(13)));
  EXPECT_EQ(io.kind(), UpdaterError::Kind::Io);
  EXPECT_EQ(io.message(), "opening /d/a.part: " + platform::os_error_text(13));
  // A file missing on the server is Unreachable when it goes through here. check_feed words a
  // missing feed differently, as no release being published.
  EXPECT_EQ(error_from_fetch(engine::EngineError::not_found("https://x/y")).kind(),
            UpdaterError::Kind::Unreachable);
}

}  // namespace
}  // namespace updater
