#include "gateway/session_store.h"

namespace gateway {

std::string StoreError::message() const {
  return "the credential store failed: " + description;
}

base::Result<std::optional<std::string>, StoreError> MemoryStore::load() {
  std::lock_guard lock(mutex_);
  return token_;
}

StoreResult MemoryStore::save(std::string_view token) {
  std::lock_guard lock(mutex_);
  token_ = std::string(token);
  return {};
}

StoreResult MemoryStore::remove() {
  std::lock_guard lock(mutex_);
  token_.reset();
  return {};
}

}  // namespace gateway
