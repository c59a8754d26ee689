#pragma once

// What every updater operation reads: where the launcher's own feed lies,
// which keys may sign it, where the updater keeps its files and how it
// downloads. The feed always comes from the built-in download base; the
// game's download settings never move it.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "engine/download.h"
#include "manifest/keys.h"
#include "semver/version.h"
#include "url/url.h"

namespace updater {

// The values built into the program. The launcher passes its own; tests
// pass a server on this machine and a key of their own.
struct BuiltIns {
  // An absolute https address of the download server whose path is "/".
  std::string download_base;
  // Minisign public key texts; the same key signs the build manifests.
  std::vector<std::string> key_texts;
  // Whether a plain-http address on this machine with an explicit port may
  // pass check_address. False in the launcher players get.
  bool allow_plain_http = false;
};

struct UpdaterConfig {
  // <base>/launcher/<channel>/latest.json
  url::Url feed;
  // "stable" or "test"
  std::string channel;
  std::vector<manifest::TrustedKey> trusted_keys;
  // The folder "launcher" of the data folder.
  std::filesystem::path launcher_dir;
  engine::Downloader downloader;
  // This launcher's own version.
  semver::Version version;
  bool allow_plain_http = false;
  // The download server's host, the host of the built-in base.
  std::string download_host;
};

// The configuration for the launcher channel `channel`. Every failure is
// the text to log: "bad download address: {}", or the display text of the
// updater error (an unknown channel is "the feed could not be read: invalid
// manifest: unknown launcher channel"). The launcher's own version and keys
// are constants: should they not read, the build is broken and the process
// ends.
base::Result<UpdaterConfig, std::string> make_config(const BuiltIns& built_ins,
                                                     const std::filesystem::path& data_dir,
                                                     std::string_view channel);

}  // namespace updater
