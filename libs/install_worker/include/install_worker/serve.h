#pragma once

// The worker's side, in the started program.

#include <string_view>

namespace install_worker {

// Reads the request from `input`, runs the job, and writes its reports and
// its end to `output`. The exit code: 0 once the job's end was sent, 1 when
// the request did not read or nobody took the answer.
int serve_install_worker(int input, int output);

// The exit code of a worker started by a launcher of another version (or
// with any other arguments): it refuses before it reads anything, and the
// launcher reads this code as that refusal.
inline constexpr int kRefusedVersionExit = 2;

// The exit code of a worker that ended on the spot because its launcher
// is gone: ended before the worker had begun, or its socket closed
// (whatever its job was doing then). Nobody reads it but a test.
inline constexpr int kLauncherGoneExit = 3;

// The program's whole body, `own_version` its own: its arguments must be
// the same version and the process id of the launcher that starts it, else
// it refuses with kRefusedVersionExit. It is killed as that launcher ends.
// Never returns.
[[noreturn]] void worker_main(int argc, char** argv, std::string_view own_version);

}  // namespace install_worker
