#pragma once

// The launcher's one record of mutable state. It is made once, before the
// window exists, and lives until the process ends; the shell, the command
// handler and every thread hold it by reference count.
//
// It holds each room as a named member: each feature's state is declared
// beside the code that changes it, code that needs one room takes that
// room, not the whole, and a call from the top names its room
// (`st.install.request_stop()`). Each mutable member has its own lock. A
// taker holds one lock at a time, copies or replaces the value, and
// releases it before taking another lock or emitting an event. A thread
// that one of them starts on its own takes its reference from the state
// itself.

#include <filesystem>
#include <memory>
#include <tuple>

#include "launcher/account/account_room.h"
#include "launcher/core/core_room.h"
#include "launcher/core/room_set.h"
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

struct Shared : std::enable_shared_from_this<Shared> {
  Shared(std::filesystem::path data_dir, std::unique_ptr<gateway::SessionStore> store,
         std::shared_ptr<engine::BandwidthLimiter> limiter,
         std::unique_ptr<qn::system::Computer> computer, LauncherSettings settings,
         std::shared_ptr<const gateway::Gateway> gateway);
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;

  // The room of type `Room`, for a RoomSet made from the whole.
  template <typename Room>
  requires OneOf<Room, CoreRoom, SettingsRoom, PageRoom, AccountRoom, InstallRoom, PlayRoom,
                 JobRoom, LauncherUpdateRoom, NewsRoom, CrashRoom>
      Room& room() {
    return std::get<Room&>(
        std::tie(core, settings, page, account, install, play, jobs, launcher_update, news, crash));
  }

  // Made in this order, each from what start-up found or from nothing; the
  // rooms go in the reverse order. A room's hooks reach the whole state,
  // rooms made after it among them: none is called before the state is
  // made and shared.
  //
  // The data folder, this computer and the gateway, as start-up chose them.
  CoreRoom core;
  // The settings as loaded, and the download cap made from them.
  SettingsRoom settings;
  // Nothing: the checking view.
  PageRoom page;
  // The session store start-up chose; hooks: the refresh, the refresh once
  // no job runs, and the end of a session's work, which stops a check under
  // way through the install room.
  AccountRoom account;
  // Nothing of start-up (the built-in key); hooks: the refresh and the look
  // for a game that runs (the page, the jobs and the play room).
  InstallRoom install;
  // Hook: the refresh once no job runs.
  PlayRoom play;
  // The state itself, which each of its threads holds while it runs. After
  // the rooms above, whose work its threads run.
  JobRoom jobs;
  // Nothing: the built-in feed and key, no notice, no kept update.
  LauncherUpdateRoom launcher_update;
  // Nothing: an empty list until the kept copy is read.
  NewsRoom news;
  // Nothing: no notice, no pending crash.
  CrashRoom crash;
};

}  // namespace launcher
