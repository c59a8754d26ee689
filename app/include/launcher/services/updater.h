#pragma once

// The launcher's update of itself, as start-up, the commands and the update
// view use it. Until the update cycle is built nothing is ever downloaded,
// so nothing is kept: resuming finds no update and the view stays "none".

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "manifest/records.h"

namespace launcher {

struct UpdaterConfig {
  std::filesystem::path launcher_dir;  // "launcher" in the data folder
  std::string feed;                    // "stable" or "test"
};

// A verified launcher update kept on disk.
struct KeptUpdate {
  manifest::LauncherRelease release;
  std::string feed_bytes;
  std::string signature;
  std::string installer_address;
  std::filesystem::path installer_path;
};

class UpdaterError {
 public:
  enum class Kind : std::uint8_t {
    Unreachable,
    NotPublished,
    NoSignature,
    SignatureRefused,
    Unreadable,
    ForeignAddress,
    Stale,
    Mismatch,
    Cancelled,
    Io,
  };
  UpdaterError() = default;
  UpdaterError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}
  Kind kind() const { return kind_; }
  // What the log gets.
  const std::string& message() const { return detail_; }

 private:
  Kind kind_ = Kind::Io;
  std::string detail_;
};

// Fails for a feed other than "stable" or "test".
base::Result<UpdaterConfig, std::string> updater_config(const std::filesystem::path& data_dir,
                                                        std::string_view launcher_feed);

namespace updater {

std::filesystem::path install_on_start_file(const std::filesystem::path& launcher_dir);
bool install_on_start_chosen(const std::filesystem::path& launcher_dir);
base::Result<void, UpdaterError> set_install_on_start(const std::filesystem::path& launcher_dir,
                                                      bool on);
base::Result<std::optional<KeptUpdate>, UpdaterError> resume_kept_update(
    const UpdaterConfig& config);
base::Result<void, UpdaterError> start_installer(const UpdaterConfig& config,
                                                 const KeptUpdate& update);

}  // namespace updater
}  // namespace launcher
