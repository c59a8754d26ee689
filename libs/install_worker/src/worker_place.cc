#include "install_worker/worker_place.h"

#include <string>
#include <system_error>
#include <vector>

#include "install_worker/client.h"

#ifndef QN_INSTALL_FULL_BINDIR
#error "QN_INSTALL_FULL_BINDIR must be set by the build"
#endif
#ifndef QN_WORKER_FROM_BINDIR
#error "QN_WORKER_FROM_BINDIR must be set by the build"
#endif

namespace install_worker {
namespace {

namespace fs = std::filesystem;

// Whether the way from a bin folder to `worker_folder` leaves through
// folders named as `folder`'s last ones are: the installed place is sought
// only where the launcher lies in a tree laid out as an install, never in
// whatever happens to lie above a folder the program was merely put in (a
// world-writable /tmp above a build unpacked into /tmp/quennith, say).
bool climbs_as_installed(const fs::path& folder, const fs::path& bindir,
                         const fs::path& worker_folder) {
  std::vector<fs::path> names;
  for (const fs::path& name : bindir) {
    if (!name.empty()) names.push_back(name);
  }
  fs::path at = folder;
  for (const fs::path& step : worker_folder) {
    if (step != "..") break;
    if (names.empty() || !at.has_relative_path() || at.filename() != names.back()) return false;
    names.pop_back();
    at = at.parent_path();
  }
  return true;
}

// Whether anything at all is at `path`, a link that leads nowhere
// included; a place that cannot be looked into counts as taken.
bool is_there(const fs::path& path) {
  std::error_code error;
  return fs::symlink_status(path, error).type() != fs::file_type::not_found;
}

}  // namespace

const InstalledLayout& built_in_layout() {
  static const InstalledLayout layout{QN_INSTALL_FULL_BINDIR, QN_WORKER_FROM_BINDIR};
  return layout;
}

fs::path install_worker_path(const fs::path& launcher_program, const InstalledLayout& layout) {
  const fs::path folder = launcher_program.parent_path();
  fs::path beside = folder / kInstallWorkerProgram;
  const fs::path worker_folder = layout.worker_folder.lexically_normal();
  if (!climbs_as_installed(folder, layout.bindir.lexically_normal(), worker_folder)) return beside;
  fs::path installed = (folder / worker_folder / kInstallWorkerProgram).lexically_normal();
  // Anything at the installed place, a file the launcher will refuse or a
  // place it cannot look into included, is the worker: it is opened and
  // judged, never passed over for another file, and an older install's
  // worker that an upgrade left in the bin folder is never run. Only a bin
  // folder the programs were copied to, with nothing at the installed
  // place, keeps its worker beside the launcher.
  if (is_there(installed) || !is_there(beside)) return installed;
  return beside;
}

}  // namespace install_worker
