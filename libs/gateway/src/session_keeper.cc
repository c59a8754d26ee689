#include "gateway/session_keeper.h"

namespace gateway {
namespace {

// Tells the keeper's owner of a change once the operation's lock is gone.
class NoticeAfter {
 public:
  explicit NoticeAfter(const std::function<void()>& notice) : notice_(notice) {}
  NoticeAfter(const NoticeAfter&) = delete;
  NoticeAfter& operator=(const NoticeAfter&) = delete;
  ~NoticeAfter() {
    if (changed_ && notice_) notice_();
  }
  void changed() { changed_ = true; }

 private:
  const std::function<void()>& notice_;
  bool changed_ = false;
};

}  // namespace

SessionKeeper::SessionKeeper(std::unique_ptr<SessionStore> store) : store_(std::move(store)) {}

std::optional<std::string> SessionKeeper::session_token() const {
  std::lock_guard lock(mutex_);
  return token_;
}

StoreResult SessionKeeper::load_session() {
  NoticeAfter notice(notice_);
  std::lock_guard lock(mutex_);
  token_ = TRY(store_->load());
  ++generation_;
  notice.changed();
  return {};
}

StoreResult SessionKeeper::set_session(std::string token) {
  NoticeAfter notice(notice_);
  std::lock_guard lock(mutex_);
  token_ = std::move(token);
  ++generation_;
  notice.changed();
  return store_->save(*token_);
}

std::optional<StoreResult> SessionKeeper::set_session_if(std::string token,
                                                         std::uint64_t generation) {
  NoticeAfter notice(notice_);
  std::lock_guard lock(mutex_);
  if (generation_.load() != generation) return std::nullopt;
  token_ = std::move(token);
  ++generation_;
  notice.changed();
  return store_->save(*token_);
}

StoreResult SessionKeeper::forget_session() {
  NoticeAfter notice(notice_);
  std::lock_guard lock(mutex_);
  token_.reset();
  ++generation_;
  notice.changed();
  return store_->remove();
}

std::optional<StoreResult> SessionKeeper::forget_session_if_current(std::string_view token) {
  NoticeAfter notice(notice_);
  std::lock_guard lock(mutex_);
  if (!token_ || *token_ != token) return std::nullopt;
  token_.reset();
  ++generation_;
  notice.changed();
  return store_->remove();
}

}  // namespace gateway
