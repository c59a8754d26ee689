#pragma once

// Work for the main thread once its loop has nothing more urgent to do:
// after the page's events and the window's drawing.

#include <chrono>

namespace shell {

// Runs `work` on the main thread once `delay` has passed and the loop has
// nothing more urgent to do. May be called from any thread; the loop must
// be running, or about to run, for it to happen.
void run_when_idle(std::chrono::milliseconds delay, void (*work)());

}  // namespace shell
