#pragma once

#include <optional>
#include <string>

#include "testserver/server.h"

namespace testserver {

// Reads requests off one connection, keeping bytes that arrive early (a
// pipelined next request) for the next call.
class RequestReader {
 public:
  explicit RequestReader(int fd) : fd_(fd) {}
  // The next request, or nothing when the peer closed, the socket was shut or
  // the request is malformed (the connection then ends).
  std::optional<Seen> next();

 private:
  bool fill();
  int fd_;
  std::string buffer_;
};

}  // namespace testserver
