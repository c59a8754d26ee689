#pragma once

// A place that keeps one session token beyond (or, for MemoryStore, only
// during) the running launcher. SessionKeeper is its only user.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace gateway {

struct StoreError {
  // The store's own description of what failed; never holds the token.
  std::string description;

  // "the credential store failed: {}"
  std::string message() const;

  friend bool operator==(const StoreError&, const StoreError&) = default;
};

using StoreResult = base::Result<void, StoreError>;

class SessionStore {
 public:
  virtual ~SessionStore() = default;

  // The kept token, or none when nothing is kept.
  virtual base::Result<std::optional<std::string>, StoreError> load() = 0;
  // Replaces whatever was kept.
  virtual StoreResult save(std::string_view token) = 0;
  // Succeeds when nothing is kept. (Named so because `delete` is taken.)
  virtual StoreResult remove() = 0;
};

// The store of a launcher without a gateway: forgotten when the process ends.
class MemoryStore final : public SessionStore {
 public:
  base::Result<std::optional<std::string>, StoreError> load() override;
  StoreResult save(std::string_view token) override;
  StoreResult remove() override;

 private:
  std::mutex mutex_;
  std::optional<std::string> token_;
};

}  // namespace gateway
