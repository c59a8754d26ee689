#pragma once

// Writing a file so that no reader ever sees it half-written: the bytes go
// to a temporary file beside the target, are flushed to the disk, and the
// temporary file is renamed over the target. After any failure the target
// still has its old content (or is still missing).

#include <filesystem>
#include <string_view>

#include "base/result.h"
#include "platform/os_error.h"

namespace platform {

// The target with its last extension replaced by "tmp", or "tmp" added when
// it has none: current -> current.tmp, 7.json -> 7.tmp,
// 7.json.sig -> 7.json.tmp.
std::filesystem::path temp_path_replacing_extension(const std::filesystem::path& target);

// The target's name with ".tmp" appended: launcher.json -> launcher.json.tmp.
std::filesystem::path temp_path_appending(const std::filesystem::path& target);

// Writes `bytes` to `temp` and flushes it, leaving it closed. An old file or
// link at `temp` is removed first and the file is created anew without
// following links, so a planted link or a hard link to a file elsewhere is
// never written through. Contexts: "writing <temp>", "flushing <temp>".
base::Result<void, OsError> write_temp_file(const std::filesystem::path& temp,
                                            std::string_view bytes);

// Renames `temp` over `target`, replacing it, then flushes the folder so the
// rename itself survives a power cut (a failed folder flush is ignored).
// Context: "renaming <temp> into place".
base::Result<void, OsError> rename_into_place(const std::filesystem::path& temp,
                                              const std::filesystem::path& target);

// write_temp_file(temp, bytes) then rename_into_place(temp, target). On a
// failed rename the temporary file stays.
base::Result<void, OsError> write_atomic(const std::filesystem::path& target,
                                         const std::filesystem::path& temp, std::string_view bytes);

}  // namespace platform
