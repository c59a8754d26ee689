#pragma once

// Where the launcher finds its install worker, relative to its own program.
// An install puts the worker with the helper programs (the libexec folder
// the build was configured with, in quennith/), off the player's PATH; a
// build folder keeps it beside the launcher's program, where ./dev/run and
// the tests start it.

#include <filesystem>

namespace install_worker {

// How an install lays out the launcher and its worker.
struct InstalledLayout {
  // The install's bin folder, absolute.
  std::filesystem::path bindir;
  // The worker's folder relative to `bindir`, e.g. "../libexec/quennith".
  std::filesystem::path worker_folder;
};

// The layout this launcher was built for.
const InstalledLayout& built_in_layout();

// The worker's file for the launcher at `launcher_program` (the kernel's
// name of its file). In a tree laid out as an install (the program's
// folder named as the install's bin folder is, as far as the way to the
// worker's folder climbs out of it) that is the installed place, unless
// nothing is there and something is beside the program; anywhere else it
// is beside the program.
std::filesystem::path install_worker_path(const std::filesystem::path& launcher_program,
                                          const InstalledLayout& layout = built_in_layout());

}  // namespace install_worker
