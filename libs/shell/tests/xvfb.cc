#include "xvfb.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>

#include "wait_until.h"

namespace xvfb {

namespace {

// A loaded machine may take long to start the server; the wait ends at once
// when Xvfb ends.
constexpr auto kStartBound = std::chrono::seconds(60);

}  // namespace

Server::Server() {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
    error_ = "cannot make a pipe for Xvfb's display number";
    return;
  }
  process_ = desktop::OwnedProcess(
      "Xvfb", {"-displayfd", "3", "-screen", "0", "1600x1000x24", "-nolisten", "tcp", "-noreset"},
      pipe_fds[1]);
  close(pipe_fds[1]);
  if (!process_.started()) {
    close(pipe_fds[0]);
    error_ = process_.error();
    return;
  }
  // Xvfb writes the display number once it accepts connections, and its end
  // of the pipe closes when it ends.
  const auto deadline = std::chrono::steady_clock::now() + kStartBound;
  std::string number;
  bool complete = false, closed = false;
  while (!complete && !closed) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd ready{pipe_fds[0], POLLIN, 0};
    if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) == 0) break;
    char c;
    const ssize_t got = read(pipe_fds[0], &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      closed = true;
    } else if (c == '\n') {
      complete = true;
    } else {
      number += c;
    }
  }
  close(pipe_fds[0]);
  if (!complete || number.empty()) {
    if (closed && desktop::wait_until(std::chrono::seconds(5), [&] { return process_.ended(); })) {
      error_ = "Xvfb ended before it took connections: " + process_.error();
    } else {
      error_ = "Xvfb took no connections within " + std::to_string(kStartBound.count()) + " s";
    }
    process_.stop();
    return;
  }
  display_ = ":" + number;
  setenv("DISPLAY", display_.c_str(), 1);
}

}  // namespace xvfb
