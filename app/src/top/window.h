#pragma once

// The launcher's window around the prepared start-up: the shell's
// configuration made on a thread of its own, the window opened on the page,
// the set-up hook, and the event loop.

#include "launcher/top/startup.h"

namespace launcher {

// Exit code when the window cannot be had.
inline constexpr int kNoWindowExitCode = 101;

// Runs until the window closes; the process's exit code.
int run_window(const Launch& launch);

}  // namespace launcher
