#pragma once

#include <string_view>

#include "http/answer.h"

namespace http {

enum class Flow { Proceed, Stop };

// Receives a body chunk by chunk on the thread that called Agent::send.
// on_chunk may block for as long as it likes to hold the transfer (a
// bandwidth cap sleeps here); the silent-connection clock does not run while
// it does, so the sink must watch its own cancel flag while it sleeps.
class BodySink {
 public:
  virtual ~BodySink() = default;
  // The status and headers, before any body byte. stop: the body is not read
  // and send returns the head with complete = false.
  virtual Flow on_head(const Answer& head) {
    (void)head;
    return Flow::Proceed;
  }
  // stop: the transfer ends and send returns the head with complete = false.
  virtual Flow on_chunk(std::string_view bytes) = 0;
};

}  // namespace http
