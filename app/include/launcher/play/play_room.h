#pragma once

// Whether the game the launcher started still runs.

#include <atomic>

namespace launcher {

struct PlayRoom {
  // Set once the game has started, cleared by its exit watch.
  std::atomic<bool> game_running{false};
};

}  // namespace launcher
