#pragma once

// Whether the game the launcher started still runs.

#include <atomic>

namespace launcher {

class PlayRoom {
 public:
  bool game_running() const { return game_running_.load(); }
  void mark_game_running() { game_running_.store(true); }
  void mark_game_ended() { game_running_.store(false); }
  // Marks the game running; true when it already was, so that of two
  // finders of one game only the first takes it as its own.
  bool claim_running_game() { return game_running_.exchange(true); }

 private:
  // Set once the game has started, cleared by its exit watch.
  std::atomic<bool> game_running_{false};
};

}  // namespace launcher
