#pragma once

// The game's last unexpected end, awaiting the player's decision, and the
// crash notice.

#include <cstdint>
#include <optional>
#include <string>

#include "launcher/page/payloads.h"
#include "platform/locked.h"

namespace launcher {

struct PendingCrash {
  // The game channel that was played.
  std::string channel;
  // When it crashed, as the time text "YYYY-MM-DDTHH:MM:SSZ".
  std::string crashed_at;
  // The game process's exit code, when it is known.
  std::optional<std::int32_t> exit_code;
};

struct CrashRoom {
  platform::Locked<std::optional<PendingCrash>> pending_crash;
  // Changed only through set_crash, which tells the page.
  platform::Locked<CrashView> crash;
};

}  // namespace launcher
