#pragma once

// What every job reads first: the install engine's configuration, built
// fresh from the settings and the environment for each job and each state
// refresh (so a changed setting takes effect at the next job), the channel
// the player chose, and the version installed on a channel.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "engine/config.h"
#include "gateway/gateway.h"
#include "install_worker/job.h"
#include "launcher/core/app_link.h"
#include "launcher/core/room_set.h"
#include "launcher/settings/settings.h"
#include "platform/environment.h"
#include "semver/version.h"

namespace launcher {

class AccountRoom;
struct CoreRoom;
class InstallRoom;
class PageRoom;
class SessionWork;
class SettingsRoom;

// What the engine's configuration is made of: the data folder and the
// gateway, the settings and the download cap, the trusted keys and the stop.
using EngineRooms = RoomSet<CoreRoom, SettingsRoom, InstallRoom>;

// The earliest issue time a manifest may have.
inline constexpr std::string_view kEarliestIssuedAt = "2026-09-30T17:48:56Z";

// The built-in download base of the game's builds: https on the download
// host, ending in "/".
std::string built_in_download_base();

// This launcher's own version, which manifests' min_launcher is ranked
// against: the one its install worker shares.
using install_worker::launcher_version;

// The one key built into the launcher, as the engine takes it.
std::vector<manifest::TrustedKey> built_in_trusted_keys();

// Whether the game runs from the current build of "pre-alpha", "test" or
// "dev", asked in that order.
bool game_running_on_any_channel(const engine::EngineConfig& config);

// The engine's configuration: the download base from QN_DL_BASE (unchanged,
// empty included), else the setting dl_base, else the built-in base; the
// install folder from the setting, else "client" in the data folder. The
// only failure is a base that is not an address: "bad download address {}:
// {}".
base::Result<engine::EngineConfig, std::string> engine_config(
    const std::filesystem::path& data_dir, const LauncherSettings& settings,
    const std::shared_ptr<const gateway::Gateway>& gateway,
    const platform::Environment& environment = platform::ProcessEnvironment());

// engine_config from the launcher's rooms, with the shared bandwidth limiter
// in place of the downloader's own, so one cap governs every download.
base::Result<engine::EngineConfig, std::string> engine_context(
    const EngineRooms& rooms,
    const platform::Environment& environment = platform::ProcessEnvironment());

// engine_context for a session's work. When it cannot be made (the download
// base does not read as an address) the player sees the offline view, as for
// a server that does not answer, if the session is still current; none then.
using SessionEngineRooms = RoomSet<CoreRoom, SettingsRoom, InstallRoom, PageRoom, AccountRoom>;
std::optional<engine::EngineConfig> session_engine_context(const AppHandle& app,
                                                           const SessionEngineRooms& rooms,
                                                           const SessionWork& work);

// The setting `channel`, a copy.
std::string current_channel(const SettingsRoom& settings);

// The version text of the channel's complete installed build; none when
// nothing is installed or the install cannot be read.
std::optional<std::string> installed_version(const engine::EngineConfig& config,
                                             std::string_view channel);

}  // namespace launcher
