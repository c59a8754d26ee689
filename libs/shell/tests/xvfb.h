#pragma once

// A private X server for one test program. Xvfb picks a free display itself
// (-displayfd), so test programs running side by side never race for one.

#include <sys/types.h>

#include <string>

namespace xvfb {

class Server {
 public:
  Server();  // starts Xvfb and points DISPLAY at it
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  bool running() const { return pid_ > 0 && !display_.empty(); }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace xvfb
