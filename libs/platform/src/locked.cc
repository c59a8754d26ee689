/*
 * Handles a poisoned lock: fatal_error on the main thread, a LockPoisoned exception elsewhere.
 */
#include "platform/locked.h"

#include "platform/fatal.h"
#include "platform/thread.h"

namespace platform {

void on_poisoned_lock() {
  if (on_main_thread()) {
    fatal_error("internal error: a lock was left poisoned by a failed thread");
  }
  throw LockPoisoned{};
}

}  // namespace platform
