#include "platform/running_programs.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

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

// Debian 12's <sys/pidfd.h> declares its functions without C linkage, so a
// C++ caller cannot link them: the system call itself.
int open_process_handle(pid_t id) {
  return static_cast<int>(::syscall(SYS_pidfd_open, id, 0U));
}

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

base::Result<bool, OsError> WatchedProcess::wait_for_end(std::chrono::milliseconds limit) const {
  pollfd watched{handle_.get(), POLLIN, 0};
  for (;;) {
    const int ready = ::poll(&watched, 1, static_cast<int>(limit.count()));
    if (ready >= 0) return ready > 0;
    if (errno != EINTR) {
      return base::fail(OsError::last("waiting for process " + std::to_string(id_)));
    }
  }
}

base::Result<std::optional<WatchedProcess>, OsError> watch_process_running(
    const PathInfo& program) {
  const auto entries = TRY(list_folder("/proc"));
  for (const std::string& name : entries) {
    if (!is_process_number(name) || !runs_from(name, program)) continue;
    const pid_t id = static_cast<pid_t>(std::stol(name));
    UniqueFd handle(open_process_handle(id));
    if (!handle) {
      if (errno == ESRCH) continue;  // it ended in between
      return base::fail(OsError::last("watching process " + name));
    }
    // The number may have passed to another process between the look and
    // the open: the one held must still run from the program.
    if (runs_from(name, program)) {
      return std::optional<WatchedProcess>(WatchedProcess(std::move(handle), id));
    }
  }
  return std::optional<WatchedProcess>();
}

}  // namespace platform
