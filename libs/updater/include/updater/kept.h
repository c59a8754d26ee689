#pragma once

// The verified installer kept in updates: bringing back the one an earlier
// run downloaded, and downloading a newer one with resume under the shared
// bandwidth cap.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "base/result.h"
#include "engine/progress.h"
#include "manifest/records.h"
#include "updater/config.h"
#include "updater/error.h"
#include "updater/feed.h"

namespace updater {

// A launcher update whose installer was verified and is kept on disk.
struct KeptUpdate {
  manifest::LauncherRelease release;
  std::filesystem::path installer_path;

  bool operator==(const KeptUpdate&) const = default;
};

// None when no feed copy is kept (nothing is cleared then), or when what
// updates holds is not a verified, newer update of this channel (updates is
// cleared). An installer that no longer verifies clears updates and is the
// error.
base::Result<std::optional<KeptUpdate>, UpdaterError> resume_kept_update(
    const UpdaterConfig& config);

// Told the bytes now in the part file and the installer's size.
using DownloadProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Keeps the found release's installer in updates: an installer already
// there that verifies is used as it is; otherwise it is downloaded into its
// part file (resumed from what that holds; the file stays after a failed
// download), verified (a part file that fails is deleted) and renamed into
// place. Then the feed and its signature are stored beside it and every
// other file of updates but the choice is swept out.
//
// Nothing stops it midway: a launcher that closes lets the update's thread
// go without waiting for it, and the part file resumes at the next check.
base::Result<KeptUpdate, UpdaterError> download_update(const UpdaterConfig& config,
                                                       const FoundRelease& found,
                                                       const DownloadProgress& progress);

}  // namespace updater
