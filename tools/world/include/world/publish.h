#pragma once

// The publisher of the local world: writes the folder the download server
// serves, as the launcher expects to find it.
//
//   client/<channel>/manifest.json        canonical JSON of the Manifest
//   client/<channel>/manifest.json.sig    its minisign signature (prehashed)
//   client/<channel>/blobs/<sha256>       each file's content, by its digest
//   launcher/<channel>/latest.json        canonical JSON of the LauncherRelease
//   launcher/<channel>/latest.json.sig
//   launcher/<channel>/QuennithSetup-<version>.exe

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"
#include "manifest/records.h"
#include "testsigner/testsigner.h"
#include "world/game_build.h"

namespace world {

// Relative to the manifest's own address, so the folder does not depend on
// the port it is served on.
inline constexpr const char* kBlobBase = "blobs/";

std::string manifest_path(const std::string& channel);
std::string blob_path(const std::string& channel, const std::string& sha256);
std::string feed_path(const std::string& launcher_channel);
// The folder of a launcher channel's feed, where relative installer
// addresses land.
std::string feed_folder(const std::string& launcher_channel);

struct LauncherBuild {
  std::string channel;  // stable or test
  std::string version;
  std::string notes;
};

// stable and test.
std::vector<LauncherBuild> launcher_builds();

// The bytes of a launcher release's installer: the test installer program
// (which records how it was started and installs nothing) followed by a
// line naming the release, so each release's installer is its own file;
// without a program, a text stand-in that proves only the road (feed,
// signature, download, digest).
std::string installer_bytes(const LauncherBuild& build, const std::string& installer_program = {});

// The manifest of `files` as this publisher writes it.
manifest::Manifest game_manifest(const ChannelBuild& build, const std::vector<BuildFile>& files,
                                 const std::string& issued_at, const std::string& expires_at);

// Writes the blobs, then the signature, then the manifest.
base::Result<manifest::Manifest, std::string> publish_game_build(
    const std::filesystem::path& folder, const testsigner::KeyPair& key,
    const manifest::Manifest& manifest, const std::vector<BuildFile>& files);

base::Result<manifest::LauncherRelease, std::string> publish_launcher_release(
    const std::filesystem::path& folder, const testsigner::KeyPair& key, const LauncherBuild& build,
    const std::string& issued_at, const std::string& installer_program = {});

// Every channel's build and every launcher release, issued at `now` and
// valid for 90 days, into an emptied `folder`.
base::Result<void, std::string> publish_world(const std::filesystem::path& folder,
                                              const testsigner::KeyPair& key,
                                              const std::string& client_program,
                                              std::chrono::system_clock::time_point now,
                                              const std::string& installer_program = {});

}  // namespace world
