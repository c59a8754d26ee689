#pragma once

// The user's folders the launcher keeps its data in.

#include <filesystem>
#include <optional>

#include "base/result.h"
#include "platform/environment.h"
#include "platform/os_error.h"

namespace platform {

// The user's local application-data folder: XDG_DATA_HOME when it is set to
// an absolute path, else ~/.local/share with ~ from HOME (or the password
// database when HOME is unset or relative). Nothing when none of these can
// be had. Nothing is created.
std::optional<std::filesystem::path> local_app_data(const Environment& env);

// A temporary folder that only this user can write into, for when the
// local application-data folder cannot be had. A shared folder such as
// /tmp/Quennith would let another local user plant settings or updates.
//   1. XDG_RUNTIME_DIR when it is absolute and passes the check below.
//   2. Else the folder "quennith-<uid>" in TMPDIR (when absolute) or /tmp,
//      created with mode 0700 when missing.
// The folder must be a real folder (not a link), owned by this user, with
// no access for group or others; otherwise the error says why (EPERM for
// a wrong owner or mode, ENOTDIR for a link or file).
base::Result<std::filesystem::path, OsError> private_temp_folder(const Environment& env);

// Checks `folder` the same way: a folder, not a link, owned by `uid`, and
// neither group nor others have any access.
base::Result<void, OsError> check_private_folder(const std::filesystem::path& folder, unsigned uid);

}  // namespace platform
