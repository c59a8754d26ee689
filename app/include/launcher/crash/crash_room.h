#pragma once

// The game's last unexpected end, awaiting the player's decision, and the
// crash notice.

#include <cstdint>
#include <optional>
#include <string>

#include "launcher/core/app_link.h"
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

class CrashRoom;

// Stores the crash notice and tells the page.
void set_crash(const AppHandle& app, CrashRoom& room, CrashView crash);

class CrashRoom {
 public:
  std::optional<PendingCrash> pending_crash() const { return pending_crash_.get(); }
  void keep_pending_crash(PendingCrash crash) { pending_crash_.set(std::move(crash)); }
  void clear_pending_crash() { pending_crash_.set(std::nullopt); }
  CrashView view() const { return crash_.get(); }

 private:
  friend void set_crash(const AppHandle& app, CrashRoom& room, CrashView crash);

  platform::Locked<std::optional<PendingCrash>> pending_crash_;
  // Changed only through set_crash, which tells the page.
  platform::Locked<CrashView> crash_;
};

}  // namespace launcher
