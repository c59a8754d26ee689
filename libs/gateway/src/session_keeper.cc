#include "gateway/session_keeper.h"

namespace gateway {

SessionKeeper::SessionKeeper(std::unique_ptr<SessionStore> store) : store_(std::move(store)) {}

std::optional<std::string> SessionKeeper::session_token() const {
  std::lock_guard lock(mutex_);
  return token_;
}

StoreResult SessionKeeper::load_session() {
  std::lock_guard lock(mutex_);
  token_ = TRY(store_->load());
  ++generation_;
  return {};
}

StoreResult SessionKeeper::set_session(std::string token) {
  std::lock_guard lock(mutex_);
  token_ = std::move(token);
  ++generation_;
  return store_->save(*token_);
}

std::optional<StoreResult> SessionKeeper::set_session_if(std::string token,
                                                         std::uint64_t generation) {
  std::lock_guard lock(mutex_);
  if (generation_.load() != generation) return std::nullopt;
  token_ = std::move(token);
  ++generation_;
  return store_->save(*token_);
}

StoreResult SessionKeeper::forget_session() {
  std::lock_guard lock(mutex_);
  token_.reset();
  ++generation_;
  return store_->remove();
}

std::optional<StoreResult> SessionKeeper::forget_session_if_current(std::string_view token) {
  std::lock_guard lock(mutex_);
  if (!token_ || *token_ != token) return std::nullopt;
  token_.reset();
  ++generation_;
  return store_->remove();
}

}  // namespace gateway
