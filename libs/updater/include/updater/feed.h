#pragma once

// One look at the launcher channel's signed feed: the feed and its
// signature, proven by a trusted key, for this channel, not issued before
// the newest feed accepted earlier, and compared with this launcher.

#include <optional>
#include <string>

#include "base/result.h"
#include "manifest/records.h"
#include "updater/config.h"
#include "updater/error.h"
#include "url/url.h"

namespace updater {

// A newer release found on the feed, not yet downloaded.
struct FoundRelease {
  manifest::LauncherRelease release;
  std::string feed_bytes;  // exactly as fetched
  std::string signature;   // exactly as fetched
  url::Url installer_url;
};

struct FeedOutcome {
  enum class Kind { Newest, Older, Found };
  Kind kind = Kind::Newest;
  // The feed's version text (Older and Found).
  std::string version;
  std::optional<FoundRelease> found;
};

// Fetches and proves the feed. Every feed that gets past the stale test
// becomes the channel's marker, also one that names an equal or older
// version; so the marker only ever rises.
base::Result<FeedOutcome, UpdaterError> check_feed(const UpdaterConfig& config);

}  // namespace updater
