#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "base/result.h"
#include "engine/apply.h"
#include "engine/config.h"
#include "engine/error.h"
#include "engine/progress.h"
#include "manifest/records.h"
#include "url/url.h"

namespace engine {

// Files fetched at once. On a build of small files each download waits
// mostly for its answer. Measured on builds of 16 KiB files: with a 10 ms
// round trip, 4 at once took twice as long as curl with 8, 8 matched it;
// 16 halved that again but gained nothing on a fast link, and every one is
// a connection the download server has to hold.
inline constexpr std::size_t kOverlappingDownloads = 8;

// What the downloads of one apply need from it.
struct DownloadWork {
  const EngineConfig& config;
  const std::filesystem::path& root;
  const url::Url& manifest_address;
  const manifest::Manifest& manifest;
  const std::filesystem::path& build_folder;
};

// Downloads the files `downloads` (indices into the manifest, in its order)
// into the build folder, up to kOverlappingDownloads at once, each with its
// own resume and attempts, all under the downloader's one cap. On the
// calling thread: every tick of `tracker` (done never goes back: the sizes of
// the finished files and the positions of the running ones) and, after each
// finished file, the stop point FilePlaced with `placed` raised by one;
// `proven[i]` is set for every file moved in.
//
// A failure stops every download after it in manifest order, lets those
// before it finish, and the error of the first failing file in manifest
// order is returned, whichever failed first in time. The job's cancel flag
// ends every download at once; an error of the stop hook starts no more
// and lets those in flight finish.
base::Result<void, EngineError> download_overlapping(const DownloadWork& work,
                                                     const std::vector<std::size_t>& downloads,
                                                     JobContext& job, ProgressTracker& tracker,
                                                     std::uint64_t& placed,
                                                     std::vector<bool>& proven);

}  // namespace engine
