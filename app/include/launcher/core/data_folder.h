#pragma once

// Where the launcher keeps its settings, logs, caches and, by default, the
// game: chosen once at start-up and never changed.

#include <filesystem>

#include "base/result.h"
#include "platform/environment.h"
#include "platform/os_error.h"

namespace launcher {

// The value of QN_DATA_DIR when it is set, used exactly as given (an empty
// value is the current folder); else "Quennith" in the user's local
// application-data folder; else "Quennith" in the user's private temporary
// folder. Fails only when there is no such private folder either, rather
// than fall back to a folder other users could write into. Nothing is
// created here beyond the private temporary folder itself.
base::Result<std::filesystem::path, platform::OsError> find_data_folder(
    const platform::Environment& env);

}  // namespace launcher
