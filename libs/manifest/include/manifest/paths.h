#pragma once

// Rules for the file paths of a build manifest. Every file is written below
// the build's folder on a Windows file system and later opened by its path,
// so a path must not leave that folder, name a device or an 8.3 short-name
// alias, collide with another path on a case-insensitive file system, or
// mean different things on different computers. Pure; safe from any thread.

#include <string_view>

#include "base/result.h"
#include "manifest/error.h"
#include "manifest/records.h"

namespace manifest {

// One path; the first broken rule gives Path {path, why}.
base::Result<void, ManifestError> check_path(std::string_view path);

// All paths of a manifest, each of which passed check_path: no two equal
// ignoring case, no file that is also another file's folder. Linear in the
// total length of the paths.
base::Result<void, ManifestError> check_paths(const FileTable& files);

}  // namespace manifest
