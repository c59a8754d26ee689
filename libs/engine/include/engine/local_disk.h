#pragma once

// The install folder must lie on a disk of this computer: builds are
// hard-linked, locked and started from it, none of which holds on a network
// share or a disc.

#include <filesystem>
#include <string_view>

#include "base/result.h"
#include "engine/error.h"

namespace engine {

// A path that begins with two slashes (read "\" as "/"), other than a
// verbatim drive path "\\?\C:\..."; a verbatim prefix of four or five
// characters alone counts as one.
bool is_unc_path(std::string_view text);

// Nothing when `path` is absolute, not a share path, and its nearest existing
// ancestor lies on a fixed or removable local drive (a path none of whose
// ancestors exist passes); else NotLocalDisk with the path as passed in.
base::Result<void, EngineError> check_local_disk(const std::filesystem::path& path);

}  // namespace engine
