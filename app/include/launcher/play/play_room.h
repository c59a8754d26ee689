#pragma once

// Whether the game the launcher started still runs.

#include <atomic>
#include <utility>

#include "launcher/core/app_link.h"
#include "launcher/core/hook.h"

namespace launcher {

class PlayRoom {
 public:
  // What the game's watches ask of the launcher above them.
  struct Hooks {
    // Waits for the job flag, then refreshes; gives up while a game runs.
    Hook<void(const AppHandle&)> refresh_when_idle;
  };

  explicit PlayRoom(Hooks hooks) : hooks_(std::move(hooks)) {}

  void refresh_when_idle(const AppHandle& app) const { hooks_.refresh_when_idle(app); }

  bool game_running() const { return game_running_.load(); }
  void mark_game_running() { game_running_.store(true); }
  void mark_game_ended() { game_running_.store(false); }
  // Marks the game running; true when it already was, so that of two
  // finders of one game only the first takes it as its own.
  bool claim_running_game() { return game_running_.exchange(true); }

 private:
  const Hooks hooks_;
  // Set once the game has started, cleared by its exit watch.
  std::atomic<bool> game_running_{false};
};

}  // namespace launcher
