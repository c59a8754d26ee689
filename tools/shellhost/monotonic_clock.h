#pragma once

// Nanoseconds on CLOCK_MONOTONIC, one clock for the whole machine: the
// first-paint benchmark compares its own start with the time the shell host
// it started prints.

#include <time.h>

#include <cstdint>

inline std::uint64_t monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000u +
         static_cast<std::uint64_t>(ts.tv_nsec);
}
