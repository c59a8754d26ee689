#pragma once

// The one holder of the current session token. The token in memory and the
// store's entry change together under one lock, memory first; the lock is
// held across the store call, so a reader never sees a change whose store
// call is still running. Callers never talk to the gateway while inside a
// keeper operation.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "gateway/session_store.h"

namespace gateway {

class SessionKeeper {
 public:
  // Starts without a token; load_session() reads the kept one.
  explicit SessionKeeper(std::unique_ptr<SessionStore> store);

  SessionKeeper(const SessionKeeper&) = delete;
  SessionKeeper& operator=(const SessionKeeper&) = delete;

  // A copy of the current token.
  std::optional<std::string> session_token() const;

  // Which session is current: raised by every change of it (a load, a new
  // session, every forget; a forget_session_if_current that forgot), so a
  // job that noted it can tell whether the session it worked for is still
  // the player's, also across a sign-out and a sign-in with the same token.
  // Read without the lock.
  std::uint64_t generation() const { return generation_.load(); }
  // Called after every change of the generation, once the keeper's lock is
  // released: the owner of the work done for a session ends it there. Set
  // before the keeper is shared; it must not call back into the keeper's
  // changes.
  void set_change_notice(std::function<void()> notice) { notice_ = std::move(notice); }

  // The store's token (or none) becomes current; on failure the current
  // token stays as it was.
  StoreResult load_session();

  // The token becomes current even when the store cannot keep it: the
  // session then works for this run only.
  StoreResult set_session(std::string token);
  // The same, only while the session is still `generation`: a token
  // granted for a session that was signed out meanwhile is dropped. None
  // when dropped (the store is not touched). Kept, the new session is
  // generation + 1.
  std::optional<StoreResult> set_session_if(std::string token, std::uint64_t generation);

  // Drops the token, then deletes the entry; a failed delete still leaves
  // the token dropped.
  StoreResult forget_session();

  // Forgets only when `token` is the current token, byte for byte, so a
  // newer sign-in is never forgotten. None: nothing was current or it was
  // another token, and the store was not touched. Otherwise the result of
  // the store's delete.
  std::optional<StoreResult> forget_session_if_current(std::string_view token);

 private:
  mutable std::mutex mutex_;
  std::unique_ptr<SessionStore> store_;
  std::optional<std::string> token_;
  std::atomic<std::uint64_t> generation_{0};
  std::function<void()> notice_;
};

}  // namespace gateway
