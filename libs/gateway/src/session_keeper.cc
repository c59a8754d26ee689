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
  return {};
}

StoreResult SessionKeeper::set_session(std::string token) {
  std::lock_guard lock(mutex_);
  token_ = std::move(token);
  return store_->save(*token_);
}

StoreResult SessionKeeper::forget_session() {
  std::lock_guard lock(mutex_);
  token_.reset();
  return store_->remove();
}

std::optional<StoreResult> SessionKeeper::forget_session_if_current(std::string_view token) {
  std::lock_guard lock(mutex_);
  if (!token_ || *token_ != token) return std::nullopt;
  token_.reset();
  return store_->remove();
}

}  // namespace gateway
