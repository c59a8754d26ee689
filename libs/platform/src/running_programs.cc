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

namespace {

bool is_process_number(const std::string& name) {
  return !name.empty() && name.find_first_not_of("0123456789") == std::string::npos;
}

// Following the link gives the program's file, even when its name has gone;
// a process that ended meanwhile (a zombie too), or is another user's,
// gives an error and is passed over.
bool runs_from(const std::string& process, const PathInfo& program) {
  const auto running = path_info("/proc/" + process + "/exe");
  return running && program.same_file_as(*running);
}

}  // namespace

base::Result<bool, OsError> some_process_runs(const PathInfo& program) {
  const auto entries = TRY(list_folder("/proc"));
  for (const std::string& name : entries) {
    if (is_process_number(name) && runs_from(name, program)) return true;
  }
  return false;
}

base::Result<std::optional<ProcessHandle>, OsError> watch_process_running(const PathInfo& program) {
  const auto entries = TRY(list_folder("/proc"));
  for (const std::string& name : entries) {
    if (!is_process_number(name) || !runs_from(name, program)) continue;
    const pid_t id = static_cast<pid_t>(std::stol(name));
    auto handle = ProcessHandle::of(id);
    if (!handle) {
      if (handle.error().code == ESRCH) continue;  // it ended in between
      return base::fail(std::move(handle).error());
    }
    // The number may have passed to another process between the look and
    // the open: the one held must still run from the program.
    if (runs_from(name, program)) {
      return std::optional<ProcessHandle>(std::move(handle).value());
    }
  }
  return std::optional<ProcessHandle>();
}

}  // namespace platform
