/*
 * Reads a published folder back from disk and proves it before it is served. check_published walks
 * channel_builds() and launcher_builds(), the same lists publish_world writes from, and stops at
 * the first failure. For a manifest or a feed the order is fixed: signature over the exact text,
 * then the channel named inside, then the files it points to. Errors gain a prefix on the way up,
 * so a bad blob reads like "dev: data/world.txt: blob has the wrong SHA-256".
 */
#include "world/check.h"

#include "files.h"
#include "manifest/keys.h"
#include "manifest/launcher.h"
#include "manifest/verify.h"
#include "semver/version.h"
#include "sha256.h"
#include "world/game_build.h"
#include "world/publish.h"

namespace world {

namespace {

// The oldest launcher the world publishes for; a manifest it may not use
// would leave the demo with nothing to install.
constexpr const char* kLauncherVersion = "0.1.1";

// Size is compared before the hash, so a cut-off file is reported by its size. Installers go
// through here too, and their errors also say "blob".
base::Result<void, std::string> check_content(const std::filesystem::path& file, std::uint64_t size,
                                              const std::string& sha256) {
  const std::string bytes = TRY(read_file(file));
  if (bytes.size() != size) return base::fail(std::string("blob has the wrong size"));
  if (sha256_hex(bytes) != sha256) return base::fail(std::string("blob has the wrong SHA-256"));
  return {};
}

// `own` is the launcher version the manifest is judged for: game_manifest asks for at least 0.1.0,
// and kLauncherVersion is 0.1.1.
base::Result<void, std::string> check_channel(const std::filesystem::path& folder,
                                              const std::vector<manifest::TrustedKey>& keys,
                                              const semver::Version& own,
                                              const std::string& channel) {
  const std::string text = TRY(read_file(folder / manifest_path(channel)));
  const std::string signature = TRY(read_file(folder / (manifest_path(channel) + ".sig")));
  auto verified = manifest::verify_manifest(text, signature, keys, own);
  if (!verified) return base::fail("the manifest does not verify: " + verified.error().message());
  // The signature says nothing about where the file lies: a manifest signed for "test" and copied
  // into the "dev" folder would still verify, so the channel inside has to match.
  if (verified->channel != channel) {
    return base::fail(std::string("the manifest is for another channel"));
  }
  for (const manifest::FileView file : verified->files) {
    const std::string sha256 = file.sha256();
    // The blob's path comes from the hash in the manifest, so a blob that was never written fails
    // as a read error. Two entries with the same content check the same blob twice.
    auto checked = check_content(folder / blob_path(channel, sha256), file.size, sha256);
    if (!checked) return base::fail(std::string(file.path) + ": " + checked.error());
  }
  return {};
}

base::Result<void, std::string> check_feed(const std::filesystem::path& folder,
                                           const std::vector<manifest::TrustedKey>& keys,
                                           const std::string& channel) {
  const std::string text = TRY(read_file(folder / feed_path(channel)));
  const std::string signature = TRY(read_file(folder / (feed_path(channel) + ".sig")));
  auto verified = manifest::verify_launcher_release(text, signature, keys);
  if (!verified) return base::fail("the feed does not verify: " + verified.error().message());
  if (verified->channel != channel)
    return base::fail(std::string("the feed is for another channel"));
  const manifest::Installer& installer = verified->installer;
  // The installer's url is a bare file name relative to the feed's folder, as in
  // "launcher/stable/" + "QuennithSetup-0.1.2.exe".
  const std::filesystem::path file = folder / (feed_folder(channel) + installer.url);
  auto content = check_content(file, installer.size, installer.sha256);
  if (!content) return base::fail(installer.url + ": " + content.error());
  const std::string bytes = TRY(read_file(file));
  // The installer has a signature of its own, carried inside the feed and made over the whole
  // file, so its bytes are needed here as well as for the hash.
  auto signed_by = manifest::verify_signature(keys, bytes, installer.signature);
  if (!signed_by) {
    return base::fail(installer.url +
                      ": the installer does not verify: " + signed_by.error().message());
  }
  return {};
}

}  // namespace

base::Result<void, std::string> check_published(const std::filesystem::path& folder,
                                                const std::string& public_key_text) {
  auto keys = manifest::trusted_keys({public_key_text});
  if (!keys) return base::fail("the world's key does not read: " + keys.error());
  auto own = semver::parse(kLauncherVersion);
  if (!own) return base::fail("the launcher version does not read: " + own.error());
  for (const ChannelBuild& build : channel_builds()) {
    auto checked = check_channel(folder, *keys, *own, build.channel);
    if (!checked) return base::fail(build.channel + ": " + checked.error());
  }
  for (const LauncherBuild& build : launcher_builds()) {
    auto checked = check_feed(folder, *keys, build.channel);
    if (!checked) return base::fail("launcher " + build.channel + ": " + checked.error());
  }
  return {};
}

}  // namespace world
