#include "updater/files.h"

#include "platform/atomic_write.h"
#include "platform/paths.h"

namespace updater {
namespace {

constexpr const char* kInstallOnStart = "install-on-start";

}  // namespace

std::filesystem::path updates_folder(const std::filesystem::path& launcher_dir) {
  return launcher_dir / "updates";
}

std::string installer_name(std::string_view version) {
  return "QuennithSetup-" + std::string(version) + ".exe";
}

std::filesystem::path accepted_marker(const std::filesystem::path& launcher_dir,
                                      std::string_view channel) {
  return launcher_dir / ("accepted-" + std::string(channel));
}

base::Result<void, UpdaterError> write_file_atomically(const std::filesystem::path& target,
                                                       std::string_view bytes) {
  const std::filesystem::path parent = target.parent_path();
  if (!parent.empty()) {
    if (auto made = platform::create_folders(parent); !made) {
      return base::fail(UpdaterError::io("creating " + parent.string(), made.error()));
    }
  }
  const std::filesystem::path temp = platform::temp_path_replacing_extension(target);
  if (auto written = platform::write_temp_file(temp, bytes); !written) {
    return base::fail(UpdaterError::io("writing " + temp.string(), written.error()));
  }
  if (auto placed = platform::rename_into_place(temp, target); !placed) {
    return base::fail(UpdaterError::io("placing " + target.string(), placed.error()));
  }
  return {};
}

void clear_updates(const std::filesystem::path& launcher_dir) {
  (void)platform::remove_entry(updates_folder(launcher_dir));
}

base::Result<void, UpdaterError> set_install_on_start(const std::filesystem::path& launcher_dir,
                                                      bool on) {
  const std::filesystem::path folder = updates_folder(launcher_dir);
  const std::filesystem::path file = folder / kInstallOnStart;
  if (on) {
    if (auto made = platform::create_folders(folder); !made) {
      return base::fail(UpdaterError::io("creating the updates folder", made.error()));
    }
    return write_file_atomically(file, "");
  }
  if (auto removed = platform::remove_entry(file); !removed) {
    return base::fail(UpdaterError::io("clearing the choice", removed.error()));
  }
  return {};
}

bool names_a_file(const std::filesystem::path& path) {
  auto kind = platform::path_kind_no_follow(path);
  return kind && *kind == platform::PathKind::kFile;
}

bool install_on_start_chosen(const std::filesystem::path& launcher_dir) {
  return names_a_file(updates_folder(launcher_dir) / kInstallOnStart);
}

}  // namespace updater
