#pragma once

// The two kinds of work the launcher's threads do, named when the work is
// started: the runner has no way to start a job without one.
//
// Session work belongs to the session it started under (the refresh and its
// check, the play job up to the game's start, the browser and password
// sign-ins, the restore, the access watch's look). When that session ends
// (a sign-out here or everywhere, a refusal by the gateway, a newer
// sign-in) its stop is raised: every network call of the work ends at once,
// the work frees the job flag, and nothing it learned reaches the page or
// the launcher's state.
//
// Build work (install or update, repair, rollback, the launcher's own
// install) belongs to the install folder: it runs on through any sign-out
// and shows every progress report and its closing view.

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

namespace launcher {

class SessionStops;

class SessionWork {
 public:
  // The session's generation (gateway::SessionKeeper::generation).
  std::uint64_t generation() const { return generation_; }
  // Raised once the session is no longer the player's; handed to each
  // network call of the work. Lives as long as any copy of this work.
  const std::atomic<bool>* stop() const { return stop_.get(); }

 private:
  friend class SessionStops;
  SessionWork(std::uint64_t generation, std::shared_ptr<const std::atomic<bool>> stop)
      : generation_(generation), stop_(std::move(stop)) {}

  std::uint64_t generation_;
  std::shared_ptr<const std::atomic<bool>> stop_;
};

struct BuildWork {};

}  // namespace launcher
