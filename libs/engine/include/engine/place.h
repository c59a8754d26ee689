#pragma once

// Putting files into a build folder and clearing out what does not belong
// there. Nothing here follows a link: a link found in a build is removed as
// a link, never entered, and nothing is written through one.

#include <filesystem>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/result.h"
#include "engine/error.h"
#include "engine/volume_ops.h"
#include "manifest/records.h"

namespace engine {

// Removes whatever is at `path` without following a link: nothing there is
// success; a link is unlinked (its target untouched: Io "removing the link
// {}"), a folder removed with its tree, a file deleted (Io "removing {}").
// What cannot be examined: Io "reading {}".
base::Result<void, EngineError> remove_path(const std::filesystem::path& path);

// Makes `path` a real folder: a link, file or anything else standing there is
// removed first, so later work never lands outside the install through a
// planted link. Io "removing ..." or "creating {}".
base::Result<void, EngineError> make_real_folder(const std::filesystem::path& path);

// Removes from one folder of a build, recursively, every link, every file
// whose key (path_key under `base`) is not in `names`, and every folder whose
// key is in `names` (a folder where the manifest names a file). Other
// folders stay, even when they end up empty. A missing folder is fine.
// Io "listing {}", "reading {}", and those of remove_path.
base::Result<void, EngineError> prune_dir(const std::filesystem::path& base,
                                          const std::filesystem::path& folder,
                                          const std::unordered_set<std::string>& names);

// prune_dir of the build folder with the manifest's paths lower-cased. The
// number of files left in the folder's tree, all of them named: with none,
// nothing of the build is in place.
base::Result<std::size_t, EngineError> remove_unnamed(const std::filesystem::path& build_dir,
                                                      const manifest::FileTable& files);

// Whether the volume of the channel root takes hard links, tried with two
// probe files in staging (never written through a link). Never fails.
bool links_work(const std::filesystem::path& root, VolumeOps& volume = system_volume());

// Puts `source` at `destination`: whatever is there is removed, the parent
// made, then a hard link, or a copy where the volume refuses one. Io
// "removing {}", "creating {}", "copying {} to {}".
base::Result<void, EngineError> place_copy(const std::filesystem::path& source,
                                           const std::filesystem::path& destination,
                                           VolumeOps& volume = system_volume());

// The folders place_new made or found, so that each is made or looked at
// once however the manifest spreads its files among them; shared by the
// threads of one placing.
struct MadeFolder {
  std::filesystem::path last;  // the last one asked for
  std::unordered_set<std::string> folders;
  std::mutex mutex;
};

// place_copy for a destination known to be empty (a build folder that held
// no file): nothing is removed first and a parent already made is not made
// again. Whatever appeared there after all is cleared as place_copy does.
base::Result<void, EngineError> place_new(const std::filesystem::path& source,
                                          const std::filesystem::path& destination,
                                          VolumeOps& volume, MadeFolder& made);

}  // namespace engine
