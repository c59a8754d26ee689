#pragma once

// The player's choices, kept in launcher.json in the data folder.
//
// Start-up loads the record once; a settings command changes one value and
// writes the whole record back. Loading never fails: a missing, unreadable
// or unparsable file gives the defaults, and a file the launcher cannot read
// is moved aside to launcher.json.bad rather than overwritten.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/random.h"

namespace launcher {

// The game channels a player can choose, in the order the settings screen
// lists them; a new player starts on the first.
inline constexpr std::array<std::string_view, 3> kGameChannels = {"pre-alpha", "test", "dev"};
inline constexpr std::string_view kDefaultChannel = kGameChannels[0];
// The feed of the launcher's own releases a new player reads; which feeds
// there are is manifest::is_launcher_channel.
inline constexpr std::string_view kDefaultLauncherFeed = "stable";

// Fields in the order of the file's keys.
struct LauncherSettings {
  std::string channel{kDefaultChannel};
  // 32 lower-case hex digits made at first start; any non-empty text read
  // from the file is kept as it is.
  std::string install_id;
  // Absent: the folder "client" in the data folder.
  std::optional<std::filesystem::path> install_dir;
  std::optional<std::string> dl_base;
  std::optional<std::string> gateway;
  std::optional<std::string> pair_page;
  // Bytes per second; 0 is no cap.
  std::uint64_t bandwidth_limit = 0;
  bool close_on_play = false;
  // Read and written back unchanged; nothing in the launcher changes it.
  bool crash_reports = false;
  std::string launcher_feed{kDefaultLauncherFeed};

  bool operator==(const LauncherSettings&) const = default;
};

// The caps a player can choose: none, then 1, 2, 5, 10, 25 and 50 MiB/s.
inline constexpr std::array<std::uint64_t, 7> kBandwidthChoices = {
    0, 1048576, 2097152, 5242880, 10485760, 26214400, 52428800};

// No settings file the launcher writes comes near this size; a larger one is
// not read at all but handled as unreadable, so a huge file planted or left
// there costs neither start-up time nor memory.
inline constexpr std::uint64_t kSettingsFileMaxBytes = 4u << 20;

LauncherSettings default_settings();

// A full copy, for readers that take it under the settings lock.
LauncherSettings clone_settings(const LauncherSettings& settings);

// 1 to 32 of a-z, 0-9 and '-', not starting with '-'.
bool is_channel_name(std::string_view name);

std::filesystem::path settings_file(const std::filesystem::path& data_dir);
std::filesystem::path settings_temp_file(const std::filesystem::path& data_dir);
std::filesystem::path settings_bad_file(const std::filesystem::path& data_dir);

// Reads launcher.json, repairs values that must not be used, and saves the
// record when it had to make a new installation identity (drawn from
// `random`). Never fails and never logs.
LauncherSettings load_settings(const std::filesystem::path& data_dir,
                               platform::RandomSource& random);
// The same with the system's random source.
LauncherSettings load_settings(const std::filesystem::path& data_dir);

// Writes the whole record atomically; the error is the system's message
// with its error number ("No space left on device (os error 28)"), or
// "path contains invalid UTF-8 characters" for an install folder that is not
// UTF-8, in which case nothing is written. While a launcher.json that loading
// could neither use nor move aside is still there, each save first tries to
// move it to launcher.json.bad and writes nothing when that fails, so the
// player's file is never replaced.
base::Result<void, std::string> save_settings(const LauncherSettings& settings,
                                              const std::filesystem::path& data_dir);

}  // namespace launcher
