#pragma once

// What the checks and installs of the game keep between jobs.

#include <atomic>
#include <optional>
#include <vector>

#include "engine/check.h"
#include "manifest/keys.h"
#include "platform/locked.h"

namespace launcher {

struct InstallRoom {
  InstallRoom();

  // The keys a build manifest must be signed with: the built-in key. Only
  // changed before Shared is shared (the local world's tests trust the
  // world's key here).
  std::vector<manifest::TrustedKey> trusted_keys;
  // The verified manifest of the last successful check, which a later
  // install uses unchanged; shared with the install job, not copied.
  platform::Locked<engine::KeptCheck> last_check;
  // The engine's cancel flag: raised by Stop, cleared as an install job
  // starts.
  std::atomic<bool> stop_requested{false};
};

}  // namespace launcher
