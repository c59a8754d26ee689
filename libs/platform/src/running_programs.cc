#include "platform/running_programs.h"

#include <cerrno>
#include <string>
#include <system_error>

#include "platform/paths.h"

namespace platform {

base::Result<std::filesystem::path, OsError> own_program_path() {
  constexpr const char* kOwnProgram = "/proc/self/exe";
  const std::string context = std::string("reading ") + kOwnProgram;
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink(kOwnProgram, error);
  if (error) return base::fail(OsError::from_code(error.value(), context));
  // The kernel names a file that is gone by its old path and this mark.
  if (path.empty() || path.string().ends_with(" (deleted)")) {
    return base::fail(OsError::from_code(ENOENT, context));
  }
  return path;
}

base::Result<bool, OsError> some_process_runs(const PathInfo& program) {
  const auto entries = TRY(list_folder("/proc"));
  for (const std::string& name : entries) {
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    // Following the link gives the program's file, even when its name has
    // gone; a process that ended meanwhile, or is another user's, gives an
    // error and is passed over.
    const auto running = path_info("/proc/" + name + "/exe");
    if (running && program.same_file_as(*running)) return true;
  }
  return false;
}

}  // namespace platform
