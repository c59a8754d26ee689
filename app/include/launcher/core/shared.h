#pragma once

// The launcher's one record of mutable state. It is made once, before the
// window exists, and lives until the process ends; the shell, the command
// handler and every thread hold it by reference count.
//
// Each mutable member has its own lock. A taker holds one lock at a time,
// copies or replaces the value, and releases it before taking another lock
// or emitting an event. The one nesting: the settings reply holds the
// channel-list lock while it reads the session keeper and the update view.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/bandwidth.h"
#include "engine/check.h"
#include "gateway/channel_open.h"
#include "gateway/gateway.h"
#include "gateway/session_keeper.h"
#include "launcher/crash/crash.h"
#include "launcher/launcher_update/updater.h"
#include "launcher/news/news.h"
#include "launcher/page/payloads.h"
#include "launcher/settings/settings.h"
#include "manifest/keys.h"
#include "manifest/records.h"
#include "platform/locked.h"
#include "system/computer.h"

namespace launcher {

struct Shared {
  Shared(std::filesystem::path data_dir, std::unique_ptr<gateway::SessionStore> store,
         std::shared_ptr<engine::BandwidthLimiter> limiter,
         std::unique_ptr<qn::system::Computer> computer, LauncherSettings settings,
         std::shared_ptr<const gateway::Gateway> gateway);
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;

  const std::filesystem::path data_dir;
  // The keys a build manifest must be signed with: the built-in key. Only
  // changed before Shared is shared (the local world's tests trust the
  // world's key here).
  std::vector<manifest::TrustedKey> trusted_keys;
  gateway::SessionKeeper session;
  // Locks inside.
  const std::shared_ptr<engine::BandwidthLimiter> limiter;
  // Start at sign-in, the runtimes and the description of the system.
  const std::unique_ptr<qn::system::Computer> computer;
  platform::Locked<LauncherSettings> settings;
  platform::Locked<View> view;
  // The verified manifest of the last successful check, which a later
  // install uses unchanged.
  platform::Locked<std::optional<engine::CheckedManifest>> last_check;
  // Absent when not even the production gateway could be set up.
  const std::shared_ptr<const gateway::Gateway> gateway;
  platform::Locked<AccountView> account;
  platform::Locked<WorldView> world;
  platform::Locked<gateway::ChannelList> channels;
  std::atomic<std::uint64_t> pairing_generation{0};
  platform::Locked<std::optional<std::string>> pairing;
  platform::Locked<UpdateView> update;
  platform::Locked<std::optional<KeptUpdate>> kept_update;
  // Where the launcher's own feed lies and which key signs it: the built-in
  // values, which tests replace with a server and a key of their own.
  platform::Locked<updater::BuiltIns> update_built_ins{launcher_update_built_ins()};
  platform::Locked<std::optional<std::string>> min_launcher;
  platform::Locked<std::vector<NewsEntry>> news;
  platform::Locked<std::optional<PendingCrash>> pending_crash;
  platform::Locked<CrashView> crash;

  std::atomic<bool> busy{false};
  std::atomic<bool> stop_requested{false};
  std::atomic<bool> game_running{false};
  std::atomic<bool> update_check_now{false};
  std::atomic<bool> update_cancel{false};
};

using SharedRef = std::shared_ptr<Shared>;

// The shared download cap.
std::shared_ptr<engine::BandwidthLimiter> make_limiter(std::uint64_t cap);
// Downloads under way follow the new cap at once.
void set_download_cap(Shared& st, std::uint64_t cap);

// The default install folder: "client" in the data folder.
std::filesystem::path default_install_dir(const std::filesystem::path& data_dir);

}  // namespace launcher
