#pragma once

// Waiting for a thing itself rather than for a fixed time: a test machine
// under load may take many times longer than an idle one, so callers give a
// generous bound and say what they waited for when it passes.

#include <chrono>
#include <thread>

namespace desktop {

// Polls `ready` until it holds or `bound` has passed; true when it held.
template <typename Ready>
bool wait_until(std::chrono::milliseconds bound, Ready ready,
                std::chrono::milliseconds step = std::chrono::milliseconds(50)) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!ready()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(step);
  }
  return true;
}

}  // namespace desktop
