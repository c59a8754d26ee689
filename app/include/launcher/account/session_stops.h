#pragma once

// The stops of session work: one per session, made when its first work
// starts and raised when the session is no longer the player's. Kept in the
// account room beside the session keeper, behind a lock of its own; the
// keeper's generation is read inside it, so a work started as its session
// ends is either given the stop the end raises or one raised already.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "launcher/jobs/job_kind.h"

namespace launcher {

class AccountRoom;

class SessionStops {
 public:
  // The work of session `generation`: its stop is raised already when that
  // session is not the keeper's current one.
  SessionWork work_for(const AccountRoom& account, std::uint64_t generation);
  // After every change of the session: raises the stop of the session
  // that ended, and calls `stop_check` (the install room's Stop) when the
  // check under way is that session's: the check's downloads read only the
  // engine's stop flag. It runs under this lock, so it takes none.
  void session_changed(const AccountRoom& account, const std::function<void()>& stop_check);
  // The check of `work` begins: false, without a mark, when its session has
  // ended already.
  bool check_started(const AccountRoom& account, const SessionWork& work);
  void check_ended();

 private:
  std::mutex mutex_;
  std::uint64_t generation_ = 0;
  // The stop of `generation_`; none until a work of it starts.
  std::shared_ptr<std::atomic<bool>> stop_;
  std::optional<std::uint64_t> checking_;
};

}  // namespace launcher
