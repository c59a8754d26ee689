#include "launcher/core/installed_program.h"

#include <string>
#include <system_error>
#include <vector>

#include "platform/running_programs.h"

// The install layout, as the install rules wrote it (relative to the prefix).
#ifndef QN_INSTALL_BINDIR
#define QN_INSTALL_BINDIR "bin"
#endif
#ifndef QN_INSTALL_DATADIR
#define QN_INSTALL_DATADIR "share"
#endif
#ifndef QN_APP_ID
#define QN_APP_ID "com.quennith.launcher"
#endif

namespace launcher {
namespace {

constexpr std::string_view kDeletedMark = " (deleted)";
constexpr std::string_view kProgramName = "quennith-launcher";

// The prefix whose `relative` folder holds `folder`, or none.
std::optional<std::filesystem::path> prefix_of(std::filesystem::path folder,
                                               const std::filesystem::path& relative) {
  std::vector<std::filesystem::path> parts(relative.begin(), relative.end());
  for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
    if (folder.filename() != *part || !folder.has_relative_path()) return std::nullopt;
    folder = folder.parent_path();
  }
  return folder;
}

}  // namespace

std::optional<std::filesystem::path> installed_program(std::string_view running) {
  // The kernel marks the file a process started from once another took its
  // name: an update that replaced the installed program. The new file is
  // the launcher now.
  if (running.ends_with(kDeletedMark)) running.remove_suffix(kDeletedMark.size());
  const std::filesystem::path program =
      std::filesystem::path(std::string(running)).lexically_normal();
  const std::filesystem::path bindir(QN_INSTALL_BINDIR);
  const std::filesystem::path datadir(QN_INSTALL_DATADIR);
  // Absolute install folders leave no prefix to find the entry under.
  if (!program.is_absolute() || program.filename() != kProgramName || bindir.is_absolute() ||
      datadir.is_absolute()) {
    return std::nullopt;
  }
  const auto prefix = prefix_of(program.parent_path(), bindir);
  if (!prefix) return std::nullopt;
  std::error_code error;
  const std::filesystem::path entry =
      *prefix / datadir / "applications" / (std::string(QN_APP_ID) + ".desktop");
  if (!std::filesystem::is_regular_file(entry, error) ||
      !std::filesystem::is_regular_file(program, error)) {
    return std::nullopt;
  }
  return program;
}

base::Result<std::filesystem::path, platform::OsError> program_for_start_at_sign_in() {
  std::error_code error;
  const std::filesystem::path running = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    if (auto installed = installed_program(running.native())) return *installed;
  }
  return platform::own_program_path();
}

}  // namespace launcher
