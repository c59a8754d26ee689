#pragma once

// The launcher's update of itself: the notice, the update kept on disk,
// where the feed lies, the version the channel's build needs, and the two
// flags of the update thread.

#include <atomic>
#include <optional>
#include <string>

#include "launcher/page/payloads.h"
#include "platform/locked.h"
#include "updater/config.h"
#include "updater/kept.h"

namespace launcher {

struct LauncherUpdateRoom {
  LauncherUpdateRoom();

  // Changed only through set_update, which tells the page.
  platform::Locked<UpdateView> update;
  platform::Locked<std::optional<updater::KeptUpdate>> kept_update;
  // Where the launcher's own feed lies and which key signs it: the built-in
  // values, which tests replace with a server and a key of their own.
  platform::Locked<updater::BuiltIns> update_built_ins;
  // The launcher version the channel's newest build requires.
  platform::Locked<std::optional<std::string>> min_launcher;
  // Raised to check now; the update thread clears it when it acts on it.
  std::atomic<bool> update_check_now{false};
  // The cancel flag of the update's download; nothing raises it.
  std::atomic<bool> update_cancel{false};
};

}  // namespace launcher
