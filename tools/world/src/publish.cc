/*
 * Writes the signed folder that the download server later serves: game builds under client/,
 * launcher releases under launcher/. publish_world empties the folder and publishes the builds of
 * both lists with one issue time. The path helpers give paths relative to that folder; the checker
 * reads through them too, so the layout is decided here alone. Within a release the content is
 * written first, then the signature, then the signed text.
 */
#include "world/publish.h"

#include <system_error>

#include "files.h"
#include "manifest/canonical.h"
#include "manifest/time.h"
#include "sha256.h"

namespace world {

namespace {

// The trusted comment minisign itself writes for a file.
std::string trusted_comment(const std::string& file, const std::string& issued_at) {
  auto instant = manifest::parse_time(issued_at);
  // A time that does not parse becomes 0 here and is not reported as an error.
  const long long seconds = instant ? static_cast<long long>(instant->seconds) : 0;
  return "timestamp:" + std::to_string(seconds) + "\tfile:" + file + "\thashed";
}

std::string installer_name(const LauncherBuild& build) {
  return "QuennithSetup-" + build.version + ".exe";
}

}  // namespace

std::string manifest_path(const std::string& channel) {
  return "client/" + channel + "/manifest.json";
}

// Named by its content, so equal files within a channel share one blob, while two channels each
// keep their own copy. game_manifest puts the same kBlobBase into the manifest, which is how a
// reader finds the blob from there.
std::string blob_path(const std::string& channel, const std::string& sha256) {
  return "client/" + channel + "/" + kBlobBase + sha256;
}

std::string feed_folder(const std::string& launcher_channel) {
  return "launcher/" + launcher_channel + "/";
}

std::string feed_path(const std::string& launcher_channel) {
  return feed_folder(launcher_channel) + "latest.json";
}

std::vector<LauncherBuild> launcher_builds() {
  return {
      {"stable", "0.1.2",
       "A steadier download on slow connections.\nClearer words when a sign-in fails."},
      {"test", "0.2.0-rc.1", "Release candidate of 0.2.0.\nNews items open in the browser."},
  };
}

// The result depends only on the build and the program, so publishing again gives the same hash.
// An empty program means filler text in its place.
std::string installer_bytes(const LauncherBuild& build, const std::string& installer_program) {
  const std::string name = "Quennith launcher " + build.version + " (" + build.channel +
                           ") installer of the local world\n";
  // A program runs with bytes after its end; they only make it this
  // release's own file.
  if (!installer_program.empty()) return installer_program + "\n" + name;
  // Lines are added until the size reaches 262144 bytes, so the result ends on a whole line and
  // runs past that mark by less than one line.
  std::string bytes = name;
  // Some bulk, so the download has more than one chunk to show.
  for (int i = 0; bytes.size() < std::size_t{256} * 1024; ++i) {
    bytes += "setup block " + std::to_string(i) + " of launcher " + build.version + "\n";
  }
  return bytes;
}

// Describes the files without writing them. The sizes and hashes are taken from the same bytes
// that publish_game_build later stores.
manifest::Manifest game_manifest(const ChannelBuild& build, const std::vector<BuildFile>& files,
                                 const std::string& issued_at, const std::string& expires_at) {
  manifest::Manifest m;
  m.schema = 1;
  m.product = "quennith-client";
  m.channel = build.channel;
  m.build = build.build;
  m.version = build.version;
  // The build number is appended as text: build 120 gives "4d1f0c9120".
  m.commit = "4d1f0c9" + std::to_string(build.build);
  m.config = build.config;
  m.issued_at = issued_at;
  m.expires_at = expires_at;
  m.min_launcher = "0.1.0";
  m.exe = kExePath;
  m.args = {"-windowed", "-nosplash"};
  m.notes_url = "https://quennith.example/notes/" + std::to_string(build.build);
  m.blob_base = kBlobBase;
  for (const BuildFile& file : files) {
    m.files.push_back({file.path, file.bytes.size(), sha256_hex(file.bytes)});
    // Adds up entries, not blobs: the credits text is listed under two paths and counts twice,
    // though it is stored once.
    m.total_size += file.bytes.size();
  }
  return m;
}

// The manifest is signed as it is given and not compared with `files`, so the caller must pass the
// files it lists.
base::Result<manifest::Manifest, std::string> publish_game_build(
    const std::filesystem::path& folder, const testsigner::KeyPair& key,
    const manifest::Manifest& manifest, const std::vector<BuildFile>& files) {
  const std::string channel = manifest.channel.value_or("");
  for (const BuildFile& file : files) {
    // Files with equal content land on the same path and are simply written again with the same
    // bytes.
    TRY_VOID(write_file(folder / blob_path(channel, sha256_hex(file.bytes)), file.bytes));
  }
  // This one string is both signed and written; the signature holds for exactly these bytes, so
  // any change to the text has to come before signing.
  const std::string text = manifest::canonical_json(manifest);
  const std::string signature =
      key.sign(text, trusted_comment("manifest.json", manifest.issued_at));
  TRY_VOID(write_file(folder / (manifest_path(channel) + ".sig"), signature));
  // Last on purpose: once the new manifest can be read, its blobs and its signature are already on
  // disk.
  TRY_VOID(write_file(folder / manifest_path(channel), text));
  return manifest;
}

// Two signatures are nested here. The installer is signed first, because its signature is a field
// of the release, and the release text that contains it is signed after that.
base::Result<manifest::LauncherRelease, std::string> publish_launcher_release(
    const std::filesystem::path& folder, const testsigner::KeyPair& key, const LauncherBuild& build,
    const std::string& issued_at, const std::string& installer_program) {
  const std::string installer = installer_bytes(build, installer_program);
  const std::string name = installer_name(build);
  manifest::LauncherRelease release;
  release.schema = 1;
  release.product = "quennith-launcher";
  release.channel = build.channel;
  release.version = build.version;
  release.issued_at = issued_at;
  release.notes = build.notes;
  // Only the file name, without a folder: check_feed puts feed_folder() in front of it.
  release.installer.url = name;
  release.installer.size = installer.size();
  release.installer.sha256 = sha256_hex(installer);
  release.installer.signature = key.sign(installer, trusted_comment(name, issued_at));

  const std::string text = manifest::canonical_json(release);
  const std::string signature = key.sign(text, trusted_comment("latest.json", issued_at));
  TRY_VOID(write_file(folder / (feed_folder(build.channel) + name), installer));
  TRY_VOID(write_file(folder / (feed_path(build.channel) + ".sig"), signature));
  TRY_VOID(write_file(folder / feed_path(build.channel), text));
  return release;
}

base::Result<void, std::string> publish_world(const std::filesystem::path& folder,
                                              const testsigner::KeyPair& key,
                                              const std::string& client_program,
                                              std::chrono::system_clock::time_point now,
                                              const std::string& installer_program) {
  std::error_code error;
  // Deletes whatever the folder held, so it must belong to the world alone. A folder that does not
  // exist yet is not an error.
  std::filesystem::remove_all(folder, error);
  if (error) return base::fail("emptying " + folder.string() + ": " + error.message());
  const std::string issued_at = manifest::format_time(now);
  // 24 * 90 = 2160 hours, so game manifests run out 90 days after `now`; launcher releases are
  // given no expiry here.
  const std::string expires_at = manifest::format_time(now + std::chrono::hours(24 * 90));
  for (const ChannelBuild& build : channel_builds()) {
    const std::vector<BuildFile> files = game_files(build, client_program);
    TRY(publish_game_build(folder, key, game_manifest(build, files, issued_at, expires_at), files));
  }
  for (const LauncherBuild& build : launcher_builds()) {
    TRY(publish_launcher_release(folder, key, build, issued_at, installer_program));
  }
  return {};
}

}  // namespace world
