#pragma once

// Holding the job flag `busy`. The flag is taken only by an atomic swap from
// clear to set and is cleared by whoever holds it as the last step of the
// job. The guard clears it on every way out of the holder, an exception
// included, so a job that dies never leaves every later job refused until
// the launcher restarts.

#include <atomic>
#include <optional>
#include <utility>

namespace platform {

class BusyGuard {
 public:
  // Takes the flag when it is clear; nothing when a job holds it.
  static std::optional<BusyGuard> try_take(std::atomic<bool>& flag);
  // Takes over a flag that the caller already set by its own swap, e.g. the
  // command that took it before starting the job's thread.
  static BusyGuard adopt(std::atomic<bool>& flag) { return BusyGuard(flag); }

  BusyGuard(BusyGuard&& other) noexcept : flag_(std::exchange(other.flag_, nullptr)) {}
  BusyGuard& operator=(BusyGuard&& other) noexcept;
  BusyGuard(const BusyGuard&) = delete;
  BusyGuard& operator=(const BusyGuard&) = delete;
  ~BusyGuard() { release(); }

  // Clears the flag now (e.g. once the game has started); later calls and
  // the destructor do nothing.
  void release();
  bool holds() const { return flag_ != nullptr; }

 private:
  explicit BusyGuard(std::atomic<bool>& flag) : flag_(&flag) {}
  std::atomic<bool>* flag_;
};

}  // namespace platform
