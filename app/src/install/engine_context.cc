/*
 * Builds the configuration the install engine works with. engine_config makes it from plain
 * values: the download address, the install folder, the keys and the address rule. engine_context
 * fills it from the rooms and adds their limiter, keys and stop flag, and session_engine_context
 * also turns a failure into a problem view for the session concerned. The install room's wake and
 * the built-in keys and address are set up here as well.
 */
#include "launcher/install/engine_context.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <utility>

#include "engine/installed_build.h"
#include "engine/running_game.h"
#include "install_worker/address_rule.h"
#include "launcher/account/session_rule.h"
#include "launcher/core/core_room.h"
#include "launcher/install/install_room.h"
#include "launcher/page/views.h"
#include "launcher/settings/settings_room.h"
#include "manifest/builtin_key.h"
#include "manifest/keys.h"
#include "manifest/time.h"
#include "platform/fatal.h"
#include "platform/text.h"
#include "semver/version.h"
#include "url/url.h"

namespace launcher {

namespace {

// The environment wins over the settings, and the settings over the built-in address. The text is
// not checked here; engine_config parses it.
std::string download_base_text(const LauncherSettings& settings,
                               const platform::Environment& environment) {
  // A value that is not Unicode text counts as unset, as the system's
  // variable reader reports it.
  if (auto value = environment.get("QN_DL_BASE"); value && platform::is_valid_utf8(*value)) {
    return *value;
  }
  if (settings.dl_base) return *settings.dl_base;
  return built_in_download_base();
}

}  // namespace

// The wake is an eventfd: non-blocking, so raising it cannot hold up the caller, and closed on
// exec, so a started program does not inherit it. Without it the launcher cannot go on.
InstallRoom::InstallRoom(Hooks hooks)
    : hooks_(std::move(hooks)),
      trusted_keys_(built_in_trusted_keys()),
      job_wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (!job_wake_) platform::fatal_error("making the install job's wake");
}

void InstallRoom::wake_job() const {
  // An eventfd takes writes of eight bytes and adds the number to its count, hence the 64-bit one.
  const std::uint64_t one = 1;
  // A wake that is already raised (its count full) still wakes.
  (void)!::write(job_wake_.get(), &one, sizeof one);
}

// The key is compiled in, so a parse failure is a broken build and ends the process rather than
// going back to the caller.
std::vector<manifest::TrustedKey> built_in_trusted_keys() {
  auto keys = manifest::trusted_keys({std::string(manifest::kBuiltInPublicKey)});
  if (!keys) platform::fatal_error("the committed public keys parse");
  return std::move(keys).value();
}

// Stops at the first channel with a running game.
bool game_running_on_any_channel(const engine::EngineConfig& config) {
  for (std::string_view channel : kGameChannels) {
    if (engine::game_running(config, channel)) return true;
  }
  return false;
}

std::string built_in_download_base() {
  return "https://" + gateway::built_in_hosts().download_host + "/";
}

// Fails only on a download address that does not parse, and the message then quotes that address.
base::Result<engine::EngineConfig, std::string> engine_config(
    const std::filesystem::path& data_dir, const LauncherSettings& settings,
    const std::shared_ptr<const gateway::Gateway>& gateway,
    const platform::Environment& environment) {
  const std::string text = download_base_text(settings, environment);
  auto base = url::parse(text);
  if (!base) {
    return base::fail("bad download address " + text + ": " + std::string(base.error().message()));
  }
  // Worked out now because base is moved into the config before the downloader, its last member,
  // is made.
  const bool plain_local = engine::is_plain_local_base(*base);
  // Without the closing slash, a relative address resolved against the base would replace its last
  // folder: "a" against "/files" gives "/a", against "/files/" it gives "/files/a".
  if (const std::string path = base->pathname(); path.empty() || path.back() != '/') {
    base->set_pathname(path + "/");
  }
  std::optional<manifest::Instant> earliest;
  if (auto parsed = manifest::parse_time(kEarliestIssuedAt)) earliest = *parsed;
  // Stays null when there is no gateway to take the address and hosts from.
  std::shared_ptr<const engine::DownloadAddressRule> address_rule;
  if (gateway)
    address_rule = install_worker::download_address_rule(gateway->address(), gateway->hosts());

  // The values are matched to the members by position, so their order has to follow EngineConfig.
  engine::EngineConfig config{std::move(base).value(),
                              launcher_version(),
                              data_dir,
                              settings.install_dir ? *settings.install_dir : data_dir / "client",
                              built_in_trusted_keys(),
                              earliest,
                              std::move(address_rule),
                              engine::new_downloader(plain_local)};
  return config;
}

// The returned config points at the install room's stop flag, so it must not be used after that
// room is gone.
base::Result<engine::EngineConfig, std::string> engine_context(
    const EngineRooms& rooms, const platform::Environment& environment) {
  const CoreRoom& core = rooms.room<CoreRoom>();
  const SettingsRoom& settings_room = rooms.room<SettingsRoom>();
  InstallRoom& install = rooms.room<InstallRoom>();
  // One copy serves the whole build, so the address and the install folder come from the same
  // state of the settings.
  const LauncherSettings settings = settings_room.settings();
  engine::EngineConfig config =
      TRY(engine_config(core.data_dir, settings, core.gateway, environment));
  // Without a limiter in the settings room the downloader keeps what engine_config gave it.
  if (settings_room.limiter()) config.downloader.limiter = settings_room.limiter();
  // Replaces the built-in keys that engine_config put in with those the install room holds.
  config.trusted_keys = install.trusted_keys();
  // A stop ends the state refresh's small fetches too, so a stalled or
  // trickling server never leaves the player without a button.
  config.downloader.stop = &install.engine_stop_flag();
  return config;
}

std::string current_channel(const SettingsRoom& settings) {
  return settings.settings().channel;
}

// None stands both for a build that could not be read and for a channel with nothing installed.
std::optional<std::string> installed_version(const engine::EngineConfig& config,
                                             std::string_view channel) {
  auto installed = engine::installed_build(config, channel);
  if (!installed || !*installed) return std::nullopt;
  return (*installed)->manifest.version;
}

// On none the problem has already been handed to show_for_session, so the caller has only to stop.
// The view goes out under `work`, which keeps a failure of an earlier session off the page of a
// later one.
std::optional<engine::EngineConfig> session_engine_context(const AppHandle& app,
                                                           const SessionEngineRooms& rooms,
                                                           const SessionWork& work) {
  auto config = engine_context(rooms);
  if (config) return std::move(config).value();
  show_for_session(app, rooms, work,
                   problem_view(engine::EngineError::no_answer(config.error()), std::nullopt));
  return std::nullopt;
}

}  // namespace launcher
