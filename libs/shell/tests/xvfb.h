#pragma once

// A private X server for one test program. Xvfb picks a free display itself
// (-displayfd), so test programs running side by side never race for one.
// It never resets: an X server resets whenever its last client leaves, and
// a program that connects meanwhile (the next window a test opens) is
// refused.

#include <string>

#include "owned_process.h"

namespace xvfb {

class Server {
 public:
  Server();  // starts Xvfb, waits until it takes connections, points DISPLAY at it
  ~Server() = default;
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  bool running() const { return !display_.empty(); }
  const std::string& display() const { return display_; }
  // Why the server is not running.
  const std::string& error() const { return error_; }

 private:
  desktop::OwnedProcess process_;
  std::string display_;
  std::string error_;
};

}  // namespace xvfb
