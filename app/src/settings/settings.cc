#include "launcher/settings/settings.h"

#include <array>
#include <mutex>
#include <set>

#include "launcher/settings/settings_format.h"
#include "platform/atomic_write.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace launcher {
namespace {

constexpr std::size_t kInstallIdBytes = 16;

// What reading launcher.json found.
enum class FileState {
  Missing,     // no entry at all: a first start
  Read,        // bytes in hand
  Unreadable,  // an entry is there but cannot be read (folder, no access,
               // a link to nothing, an I/O error, more than a settings file holds)
};

FileState read_settings_file(const std::filesystem::path& path, std::string& bytes) {
  auto read = platform::read_file_limited(path, kSettingsFileMaxBytes);
  if (read) {
    bytes = std::move(read).value();
    return FileState::Read;
  }
  if (read.error().is_not_found()) {
    // A link to a missing file answers "not found" too, but it is the
    // player's link: keep it rather than replace it by a fresh file.
    auto kind = platform::path_kind_no_follow(path);
    if (kind && *kind == platform::PathKind::Missing) return FileState::Missing;
  }
  return FileState::Unreadable;
}

// Moves a file the launcher cannot use out of the way, replacing an older
// one there. Success means launcher.json is now free to be written.
base::Result<void, platform::OsError> move_aside(const std::filesystem::path& data_dir) {
  return platform::rename_replacing(settings_file(data_dir), settings_bad_file(data_dir));
}

// Data folders whose launcher.json could neither be used nor moved aside at
// load. Not only the save at load must spare that file: a later save by a
// settings command would replace it just the same, so every save first tries
// the move again and writes nothing while it fails.
class HeldFiles {
 public:
  void hold(const std::filesystem::path& data_dir) {
    std::lock_guard lock(mutex_);
    held_.insert(data_dir);
  }
  void release(const std::filesystem::path& data_dir) {
    std::lock_guard lock(mutex_);
    held_.erase(data_dir);
  }
  bool held(const std::filesystem::path& data_dir) const {
    std::lock_guard lock(mutex_);
    return held_.count(data_dir) != 0;
  }

 private:
  mutable std::mutex mutex_;
  std::set<std::filesystem::path> held_;
};

HeldFiles& held_files() {
  static HeldFiles files;
  return files;
}

std::optional<std::string> new_install_id(platform::RandomSource& random) {
  auto bytes = platform::random_bytes(random, kInstallIdBytes);
  if (!bytes) return std::nullopt;
  return platform::hex_encode(*bytes);
}

}  // namespace

LauncherSettings default_settings() {
  return LauncherSettings{};
}

LauncherSettings clone_settings(const LauncherSettings& settings) {
  return settings;
}

bool is_channel_name(std::string_view name) {
  if (name.empty() || name.size() > 32 || name.front() == '-') return false;
  for (char c : name) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    if (!allowed) return false;
  }
  return true;
}

std::filesystem::path settings_file(const std::filesystem::path& data_dir) {
  return data_dir / "launcher.json";
}

std::filesystem::path settings_temp_file(const std::filesystem::path& data_dir) {
  return data_dir / "launcher.json.tmp";
}

std::filesystem::path settings_bad_file(const std::filesystem::path& data_dir) {
  return data_dir / "launcher.json.bad";
}

LauncherSettings load_settings(const std::filesystem::path& data_dir) {
  platform::SystemRandom random;
  return load_settings(data_dir, random);
}

LauncherSettings load_settings(const std::filesystem::path& data_dir,
                               platform::RandomSource& random) {
  LauncherSettings settings = default_settings();
  // Saving replaces launcher.json; that is allowed only when there was no
  // file, when it was read, or when it has been moved aside. A file that
  // could not be moved stays untouched and the defaults live in memory only.
  bool may_save = true;
  held_files().release(data_dir);

  std::string bytes;
  switch (read_settings_file(settings_file(data_dir), bytes)) {
    case FileState::Missing:
      break;
    case FileState::Unreadable:
      may_save = move_aside(data_dir).has_value();
      break;
    case FileState::Read:
      if (auto parsed = parse_settings(bytes)) {
        settings = std::move(parsed).value();
      } else {
        may_save = move_aside(data_dir).has_value();
      }
      break;
  }
  if (!may_save) held_files().hold(data_dir);

  repair_settings(settings);

  if (settings.install_id.empty()) {
    if (auto id = new_install_id(random)) {
      settings.install_id = std::move(*id);
      // A failed save is no reason to stop: the identity lives for this run
      // and the next start makes another.
      if (may_save) (void)save_settings(settings, data_dir);
    }
  }
  return settings;
}

base::Result<void, std::string> save_settings(const LauncherSettings& settings,
                                              const std::filesystem::path& data_dir) {
  // An empty data folder is the current folder, which exists already.
  if (!data_dir.empty()) {
    if (auto made = platform::create_folders(data_dir); !made) {
      return base::fail(made.error().system_text());
    }
  }
  std::string text = TRY(settings_json(settings));
  if (held_files().held(data_dir)) {
    // Gone meanwhile: nothing is left to spare.
    if (auto moved = move_aside(data_dir); !moved && !moved.error().is_not_found()) {
      return base::fail(moved.error().system_text());
    }
    held_files().release(data_dir);
  }
  // write_atomic flushes the temporary file before the rename, so a power
  // cut leaves either the old settings or the new ones, never an empty file.
  if (auto written =
          platform::write_atomic(settings_file(data_dir), settings_temp_file(data_dir), text);
      !written) {
    return base::fail(written.error().system_text());
  }
  return {};
}

}  // namespace launcher
