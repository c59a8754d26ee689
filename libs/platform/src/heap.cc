#include "platform/heap.h"

#include <malloc.h>

#include <atomic>

namespace platform {
namespace {

std::atomic<void (*)(HandBack)> hand_back_runner{nullptr};

void trim_heap() {
  (void)::malloc_trim(0);
}

}  // namespace

void hand_back_free_heap() {
  if (auto* run = hand_back_runner.load(std::memory_order_acquire)) {
    run(&trim_heap);
  } else {
    trim_heap();
  }
}

void set_hand_back_runner(void (*run)(HandBack hand_back)) {
  hand_back_runner.store(run, std::memory_order_release);
}

void use_one_heap() {
  // Threads that find the one heap taken wait for it rather than make
  // another.
  (void)::mallopt(M_ARENA_MAX, 1);
}

}  // namespace platform
