#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "testserver/server.h"

namespace testserver {

struct AnswerContext {
  // Sleeps; false when the server is stopping.
  std::function<bool(Millis)> sleep;
  // Called with the number of body bytes just written.
  std::function<void(std::uint64_t)> count;
  // Past this instant every stall, pace and endless body gives up.
  std::chrono::steady_clock::time_point deadline;
  // Largest write of body bytes, each counted once written; 0: the default.
  std::uint64_t piece_bytes = 0;
};

// Writes the answer `script` gives to `request`. Returns whether the
// connection may carry another request.
bool write_answer(int fd, const Seen& request, const Script& script, AnswerContext& context);

}  // namespace testserver
