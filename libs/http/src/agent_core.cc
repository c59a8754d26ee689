/*
 * Lends out slots so that each is used by one transfer at a time, with the idle ones kept under a
 * mutex.
 */
#include "agent_core.h"

#include <cstdlib>

#include "proxy_environment.h"

namespace http::detail {
namespace {

// More idle slots than this are closed: every one holds sockets.
constexpr std::size_t kIdleSlots = 8;

}  // namespace

AgentCore::AgentCore(AgentOptions options) : options_(std::move(options)) {
  ensure_curl_ready();
  if (options_.proxy == ProxyUse::Environment) {
    proxy_ = proxy_from_environment([](const char* name) { return std::getenv(name); });
  }
}

std::unique_ptr<Slot> AgentCore::take() {
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      // The slot returned last goes out first.
      std::unique_ptr<Slot> slot = std::move(idle_.back());
      idle_.pop_back();
      return slot;
    }
  }
  // Made after the lock is released, so other threads need not wait for libcurl.
  return make_slot();
}

void AgentCore::give_back(std::unique_ptr<Slot> slot) {
  std::lock_guard lock(mutex_);
  if (idle_.size() < kIdleSlots) idle_.push_back(std::move(slot));
}

}  // namespace http::detail
