/*
 * Hands out one shared stop flag per session generation and raises it once that generation has
 * passed, so work holding the flag can notice. One mutex guards the flag, its generation and the
 * generation of the running check.
 */
#include "launcher/account/session_stops.h"

#include "launcher/account/account_room.h"

namespace launcher {
namespace {

// The stop of every session that has ended already.
std::shared_ptr<const std::atomic<bool>> raised_stop() {
  static const auto raised = std::make_shared<const std::atomic<bool>>(true);
  return raised;
}

}  // namespace

SessionWork SessionStops::work_for(const AccountRoom& account, std::uint64_t generation) {
  std::lock_guard lock(mutex_);
  const std::uint64_t current = account.session_generation();
  // Asking for generation 3 while 4 is current gives work that is stopped from the start, and
  // leaves the flag of 4 untouched.
  if (generation != current) return SessionWork(generation, raised_stop());
  if (!stop_ || generation_ != current) {
    // Holders of the old flag keep it alive through their own pointers, so it must be raised
    // before it is replaced, or they would run on.
    if (stop_) stop_->store(true);
    generation_ = current;
    stop_ = std::make_shared<std::atomic<bool>>(false);
  }
  return SessionWork(current, stop_);
}

void SessionStops::session_changed(const AccountRoom& account,
                                   const std::function<void()>& stop_check) {
  std::lock_guard lock(mutex_);
  const std::uint64_t current = account.session_generation();
  if (stop_ && generation_ != current) {
    stop_->store(true);
    stop_.reset();
  }
  // Runs with mutex_ held, so stop_check must not call back into this object: the mutex is not
  // recursive.
  if (checking_ && *checking_ != current) stop_check();
}

bool SessionStops::check_started(const AccountRoom& account, const SessionWork& work) {
  std::lock_guard lock(mutex_);
  // Compared and marked under one lock: a session_changed call that follows a new generation
  // either comes first, and the check is refused here, or finds the mark and stops it.
  if (account.session_generation() != work.generation()) return false;
  checking_ = work.generation();
  return true;
}

void SessionStops::check_ended() {
  std::lock_guard lock(mutex_);
  checking_.reset();
}

}  // namespace launcher
