#pragma once

// Which programs run on this computer, as far as this user may look: the
// file the launcher itself runs from, and whether any process runs from a
// given file. Linux knows both through /proc.

#include <sys/types.h>

#include <filesystem>
#include <optional>

#include "base/result.h"
#include "platform/file_info.h"
#include "platform/os_error.h"
#include "platform/process_handle.h"

namespace platform {

// The path of the program file this process runs from, with every link
// resolved. A file that was replaced or removed since it started has no
// path that could start it again and fails with ENOENT. Context:
// "reading /proc/self/exe".
base::Result<std::filesystem::path, OsError> own_program_path();

// True when some process runs from the file `program` describes (the file
// itself, by device and inode, not its name: a copy placed by hard link is
// the same file, and a process keeps running from its file after another
// took its name). Processes of other users cannot be looked into and are
// never counted. Context: "listing /proc".
base::Result<bool, OsError> some_process_runs(const PathInfo& program);

// A process of this user that runs from the file `program` describes, as
// some_process_runs() tells it, held from the moment it was found (it need
// not be a child of this one); none when none runs. Contexts: "listing /proc", "watching process
// N".
base::Result<std::optional<ProcessHandle>, OsError> watch_process_running(const PathInfo& program);

}  // namespace platform
