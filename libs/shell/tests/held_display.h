#pragma once

// A display that keeps a program waiting at its start: an X display on a
// TCP port of 127.0.0.1 that holds its answer to every program that
// connects until the test releases it, and then relays each connection both
// ways to the test's own X server. A program caught there has done every
// step of its start up to opening its display, and its window's loop has
// not run.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/unique_fd.h"

namespace xvfb {

class HeldDisplay {
 public:
  // `server`: the X server it stands for, as DISPLAY names it (":N").
  explicit HeldDisplay(const std::string& server);
  // Ends every connection it relays and waits for its threads.
  ~HeldDisplay();
  HeldDisplay(const HeldDisplay&) = delete;
  HeldDisplay& operator=(const HeldDisplay&) = delete;

  bool listening() const { return !display_.empty(); }
  // Why it is not listening.
  const std::string& error() const { return error_; }
  // How DISPLAY names it: "127.0.0.1:N".
  const std::string& display() const { return display_; }

  // Whether a program has connected and waits for the display's answer.
  bool holds_a_program() const;
  // From now on the server answers: the connections held and every later
  // one are relayed.
  void release();

 private:
  struct Relay;
  void accept_connections();
  void relay(platform::UniqueFd program);

  std::string server_path_;
  std::string display_;
  std::string error_;
  platform::UniqueFd listener_;
  platform::UniqueFd wake_;  // an eventfd: release() and the end
  mutable std::mutex mutex_;
  bool released_ = false;
  bool ending_ = false;
  std::vector<platform::UniqueFd> held_;
  std::vector<std::unique_ptr<Relay>> relays_;
  std::thread acceptor_;
};

}  // namespace xvfb
