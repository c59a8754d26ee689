#pragma once

// The launcher's start-up, in the order it must happen: the main thread's
// name, the data folder, the stored settings, the first log line.

#include <filesystem>

#include "launcher/settings.h"
#include "platform/environment.h"

namespace launcher {

// What the first steps of start-up settle, for the steps that follow.
struct StartupState {
  std::filesystem::path data_dir;
  LauncherSettings settings;
};

// Names the calling thread "main", finds the data folder, reads the
// settings and logs the first line. Ends the process with a message when
// there is no folder the launcher may keep its data in.
StartupState begin_startup(const platform::Environment& env);

// The whole start-up; the process's exit code.
int run_launcher(int argc, char** argv, const platform::Environment& env);

}  // namespace launcher
