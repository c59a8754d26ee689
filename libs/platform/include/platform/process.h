#pragma once

// Starting programs: an argument vector, an optional working folder, never a
// shell. The child inherits the environment and the standard handles (or is
// given its input and output); every other descriptor is closed in the child
// before the program runs, whether or not whoever opened it asked for
// close-on-exec.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/os_error.h"

namespace platform {

struct ProcessSpec {
  // A path to the program; with `search_path`, a bare name looked up in PATH.
  std::filesystem::path program;
  // The arguments after the program itself, each handed over as one argument
  // exactly as written (no quoting, no splitting).
  std::vector<std::string> arguments;
  // The child's current folder; the launcher's own when unset.
  std::optional<std::filesystem::path> working_folder;
  bool search_path = false;
  // When set, the program is run from this open file (a descriptor the
  // caller keeps open until start() returns) rather than looked up by path
  // again, so a file swapped in at the path after it was checked is not the
  // one that runs. `program` still gives the child's argv[0] and the name
  // in errors. A script ("#!") cannot start this way and is refused: its
  // interpreter would look for it by a name the exec has closed.
  int program_fd = -1;
  // When set, the child's standard input or output is this descriptor (one
  // end of a socket pair, say) rather than the launcher's own; the caller
  // keeps it open until start() returns.
  int input_fd = -1;
  int output_fd = -1;
  // The child leads a session of its own. The scheduler weighs each session
  // as one program, so work started this way gets its own share of a busy
  // machine and leaves the launcher's share to its window.
  bool own_session = false;
};

// How a process ended (the status waitpid gives).
struct ExitStatus {
  int wait_status = 0;

  bool exited() const;    // ended by exit()
  int exit_code() const;  // the code given to exit(); 0 when not exited()
  bool signaled() const;  // ended by a signal
  int signal() const;     // that signal; 0 when not signaled()
  // One number for reports: the exit code, or 128 + the signal number for a
  // process ended by a signal, as shells show it.
  std::uint32_t code() const;
  bool success() const { return exited() && exit_code() == 0; }
};

// A started program. Destroying a child that was not waited for lets it go:
// it runs on and is reaped when it ends, so no zombie stays behind.
class ChildProcess {
 public:
  virtual ~ChildProcess() = default;
  virtual pid_t id() const = 0;
  // Waits without a time limit for the process to end; later calls answer
  // the same status at once. Call it from one thread at a time.
  virtual base::Result<ExitStatus, OsError> wait() = 0;
};

class ProcessStarter {
 public:
  virtual ~ProcessStarter() = default;
  // Starts the program. Failures (a missing program, one that is not
  // executable, a missing working folder) are reported here, with the
  // context "starting <program>".
  virtual base::Result<std::unique_ptr<ChildProcess>, OsError> start(const ProcessSpec& spec) = 0;
};

// posix_spawn, with the working folder set in the child before exec.
class SystemProcessStarter final : public ProcessStarter {
 public:
  base::Result<std::unique_ptr<ChildProcess>, OsError> start(const ProcessSpec& spec) override;
};

// Starts with the system starter.
base::Result<std::unique_ptr<ChildProcess>, OsError> start_process(const ProcessSpec& spec);

}  // namespace platform
