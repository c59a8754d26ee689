#pragma once

// The launcher's one record of mutable state. It is made once, before the
// window exists, and lives until the process ends; the shell, the command
// handler and every thread hold it by reference count.
//
// It is the sum of the rooms: each feature's state is declared beside the
// code that changes it, and code that needs one room takes that room, not
// the whole. Each mutable member has its own lock. A taker holds one lock at
// a time, copies or replaces the value, and releases it before taking
// another lock or emitting an event. A thread that one of them starts on
// its own takes its reference from the state itself.

#include <filesystem>
#include <memory>

#include "launcher/account/account_room.h"
#include "launcher/core/core_room.h"
#include "launcher/crash/crash_room.h"
#include "launcher/install/install_room.h"
#include "launcher/jobs/job_flag.h"
#include "launcher/launcher_update/launcher_update_room.h"
#include "launcher/news/news_room.h"
#include "launcher/page/page_room.h"
#include "launcher/play/play_room.h"
#include "launcher/settings/settings_room.h"
#include "launcher/top/shared_ref.h"

namespace launcher {

struct Shared : std::enable_shared_from_this<Shared>,
                CoreRoom,
                SettingsRoom,
                PageRoom,
                AccountRoom,
                InstallRoom,
                PlayRoom,
                JobRoom,
                LauncherUpdateRoom,
                NewsRoom,
                CrashRoom {
  Shared(std::filesystem::path data_dir, std::unique_ptr<gateway::SessionStore> store,
         std::shared_ptr<engine::BandwidthLimiter> limiter,
         std::unique_ptr<qn::system::Computer> computer, LauncherSettings settings,
         std::shared_ptr<const gateway::Gateway> gateway);
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;
};

}  // namespace launcher
