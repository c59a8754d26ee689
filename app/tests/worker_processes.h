#pragma once

// The install workers among the system's processes, read from /proc, for
// the tests that must find a worker the launcher started without asking it.

#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "install_worker/client.h"

namespace launcher::testing {

struct WorkerProcess {
  pid_t pid = 0;
  pid_t parent = 0;
  pid_t session = 0;
  // "Z" once it has ended and waits to be collected.
  std::string state;
};

// Every process whose parent is `parent` and whose program is named as the
// install worker: the one this build made, or a copy a test put beside a
// launcher.
inline std::vector<WorkerProcess> install_workers_of(pid_t parent) {
  std::vector<WorkerProcess> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code unread;
    const std::filesystem::path exe = std::filesystem::read_symlink(entry.path() / "exe", unread);
    if (unread || exe.filename() != install_worker::kInstallWorkerProgram) continue;
    std::ifstream stat_file(entry.path() / "stat");
    const std::string stat((std::istreambuf_iterator<char>(stat_file)),
                           std::istreambuf_iterator<char>());
    // The program's name, in parentheses, may hold blanks: the fields
    // after it are read from its closing one.
    std::istringstream fields(stat.substr(stat.rfind(')') + 1));
    WorkerProcess seen;
    seen.pid = std::stoi(name);
    pid_t group = 0;
    fields >> seen.state >> seen.parent >> group >> seen.session;
    if (seen.parent == parent) found.push_back(seen);
  }
  return found;
}

}  // namespace launcher::testing
