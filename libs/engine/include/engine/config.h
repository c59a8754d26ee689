#pragma once

// What a job hands the install engine. The engine keeps no configuration
// of its own; the core builds a fresh record for every job and every state
// refresh, and nothing in it changes after it is built.

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "engine/download.h"
#include "manifest/keys.h"
#include "manifest/time.h"
#include "semver/version.h"
#include "url/url.h"

namespace engine {

// The gateway's rule for which download addresses it may send the launcher
// to. Shared with the gateway that made it.
class DownloadAddressRule {
 public:
  virtual ~DownloadAddressRule() = default;
  virtual bool allows(const url::Url& address) const = 0;
};

struct EngineConfig {
  // Absolute, its path ending in "/": where the channels' manifests are.
  url::Url download_base;
  // This launcher's own version; manifests' min_launcher is ranked against it.
  semver::Version version;
  // The data folder: the anti-rollback markers live below it.
  std::filesystem::path data_dir;
  // The install folder: one folder per channel.
  std::filesystem::path install_dir;
  std::vector<manifest::TrustedKey> trusted_keys;
  // No manifest issued before this is accepted.
  std::optional<manifest::Instant> earliest_issued_at;
  // Present exactly when a gateway is in use; absent: every address passes.
  std::shared_ptr<const DownloadAddressRule> address_rule;
  Downloader downloader;
};

// True when the base is "http" to exactly "localhost", "127.0.0.1" or
// "[::1]" (any port): then downloads go direct, never through a proxy.
bool is_plain_local_base(const url::Url& base);

}  // namespace engine
