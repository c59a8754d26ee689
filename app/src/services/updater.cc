/*
 * Builds the updater's configuration and keeps the choice to install an update at start as a
 * marker file under the launcher folder. Setting, clearing and reading the choice go through one
 * path function, so they agree on where the marker lies.
 */
#include "launcher/services/updater.h"

#include "platform/atomic_write.h"
#include "platform/paths.h"

namespace launcher {

base::Result<UpdaterConfig, std::string> updater_config(const std::filesystem::path& data_dir,
                                                        std::string_view launcher_feed) {
  // The names must match exactly, case included; other text fails here, before a configuration
  // exists.
  if (launcher_feed != "stable" && launcher_feed != "test") {
    return base::fail("unknown launcher feed " + std::string(launcher_feed));
  }
  return UpdaterConfig{data_dir / "launcher", std::string(launcher_feed)};
}

namespace updater {

std::filesystem::path install_on_start_file(const std::filesystem::path& launcher_dir) {
  return launcher_dir / "updates" / "install-on-start";
}

bool install_on_start_chosen(const std::filesystem::path& launcher_dir) {
  // Only the marker's existence counts. Its content is not read, which is why it can be written
  // empty.
  return platform::path_info(install_on_start_file(launcher_dir)).has_value();
}

base::Result<void, UpdaterError> set_install_on_start(const std::filesystem::path& launcher_dir,
                                                      bool on) {
  const auto file = install_on_start_file(launcher_dir);
  if (on) {
    // The marker's folder has to be there before the temporary file and the marker can be written,
    // so this comes first.
    if (!platform::create_folders(file.parent_path())) {
      return base::fail(UpdaterError(UpdaterError::Kind::Io, "creating the updates folder"));
    }
    if (!platform::write_atomic(file, platform::temp_path_appending(file), "")) {
      return base::fail(UpdaterError(UpdaterError::Kind::Io, "creating the updates folder"));
    }
    return {};
  }
  if (!platform::remove_entry(file)) {
    return base::fail(UpdaterError(UpdaterError::Kind::Io, "clearing the choice"));
  }
  return {};
}

// Nothing downloads launcher updates yet, so there is never one to resume.
base::Result<std::optional<KeptUpdate>, UpdaterError> resume_kept_update(
    const UpdaterConfig& /*config*/) {
  return std::optional<KeptUpdate>();
}

base::Result<void, UpdaterError> start_installer(const UpdaterConfig& /*config*/,
                                                 const KeptUpdate& /*update*/) {
  return base::fail(
      UpdaterError(UpdaterError::Kind::Io, "installing launcher updates is not built yet"));
}

}  // namespace updater
}  // namespace launcher
