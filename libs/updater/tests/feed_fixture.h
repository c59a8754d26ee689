/*
 * Makes signed launcher releases in memory and serves them, so that the updater's own download and
 * verification code runs on bytes the test chose. release_of fills a manifest from the installer
 * bytes; Publisher::publish writes it as canonical JSON, signs that text and serves feed,
 * signature and installer under /launcher/ and the channel's name. Each Publisher has its own
 * server, key, data folder and clock, so several in one test do not disturb each other.
 */
#pragma once

// A publisher of launcher releases on a loopback server, with a key of the
// test's own, and an updater configuration that trusts that key and reads
// the server's feed: what the updater's tests run against.

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/hash.h"
#include "manifest/canonical.h"
#include "manifest/records.h"
#include "platform/clock.h"
#include "platform/testsupport/fake_clock.h"
#include "testserver/server.h"
#include "testsigner/testsigner.h"
#include "testsupport/temp_folder.h"
#include "updater/config.h"

namespace updater::testing {

// The names in `folder`, sorted.
inline std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // directory_iterator gives no fixed order, and tests compare the whole list.
  std::sort(names.begin(), names.end());
  return names;
}

// Repeats seven consecutive characters from `seed` up: nine bytes from 'q' are "qrstuvwqr".
// Another seed gives an installer of the same size with another SHA-256.
inline std::string installer_of(std::size_t size, char seed = 'q') {
  std::string bytes;
  bytes.reserve(size);
  for (std::size_t i = 0; i < size; ++i)
    bytes += static_cast<char>(seed + static_cast<char>(i % 7));
  return bytes;
}

// A release whose installer is `installer`, signed with `key`.
inline manifest::LauncherRelease release_of(const testsigner::KeyPair& key,
                                            const std::string& channel, const std::string& version,
                                            const std::string& issued_at,
                                            const std::string& installer) {
  manifest::LauncherRelease release;
  release.schema = 1;
  release.product = "quennith-launcher";
  release.channel = channel;
  release.version = version;
  release.issued_at = issued_at;
  release.notes = "What is new in " + version + ".";
  // A bare name, which resolves beside the feed; installer_path relies on that when it appends it
  // to the channel's folder.
  release.installer.url = "QuennithSetup-" + version + ".exe";
  release.installer.size = installer.size();
  release.installer.sha256 = engine::Sha256::hex_of(installer);
  release.installer.signature = key.sign(installer, "timestamp:0\tfile:setup\thashed");
  return release;
}

class Publisher {
 public:
  Publisher() : key_(testsigner::KeyPair::generate()) {
    config_ = made(data_.path(), "stable");
    // config_ points into this object, so a Publisher must not be copied or moved. A configuration
    // from made() alone does not get the fake clock.
    config_.downloader.clock = &clock_;
  }

  // The updater's configuration for `channel`, trusting this publisher.
  UpdaterConfig made(const std::filesystem::path& data_dir, const std::string& channel) const {
    auto config = make_config(built_ins(), data_dir, channel);
    // gtest's fatal assertions cannot be used in a function that returns a value.
    if (!config) std::abort();
    return std::move(config).value();
  }
  BuiltIns built_ins() const {
    // The last value lets a plain-http loopback base through.
    return BuiltIns{server_.base() + "/", {key_.public_key_text()}, true};
  }

  // Publishes the feed of `release` (signed) and the installer bytes.
  std::string publish(const manifest::LauncherRelease& release, const std::string& installer) {
    std::string feed = manifest::canonical_json(release);
    server_.serve_bytes(feed_path(release.channel), feed);
    // Signs the very string served above, since a signature over any other bytes would be refused.
    server_.serve_bytes(feed_path(release.channel) + ".sig", key_.sign(feed));
    server_.serve_bytes(installer_path(release), installer);
    return feed;
  }
  manifest::LauncherRelease publish(const std::string& version, const std::string& issued_at,
                                    const std::string& installer,
                                    const std::string& channel = "stable") {
    manifest::LauncherRelease release = release_of(key_, channel, version, issued_at, installer);
    publish(release, installer);
    return release;
  }

  static std::string feed_path(const std::string& channel) {
    // Must stay the path make_config appends to the base, or the updater asks for a feed nobody
    // serves.
    return "/launcher/" + channel + "/latest.json";
  }
  static std::string installer_path(const manifest::LauncherRelease& release) {
    return "/launcher/" + release.channel + "/" + release.installer.url;
  }

  const testsigner::KeyPair& key() const { return key_; }
  testserver::Server& server() { return server_; }
  UpdaterConfig& config() { return config_; }
  const UpdaterConfig& config() const { return config_; }
  const std::filesystem::path& data_dir() const { return data_.path(); }
  std::filesystem::path updates() const { return config_.launcher_dir / "updates"; }

 private:
  testsupport::TempFolder data_{"qn-updater"};
  testserver::Server server_;
  testsigner::KeyPair key_;
  platform::FakeClock clock_;
  UpdaterConfig config_;
};

}  // namespace updater::testing
