#pragma once

// A helper program (an X server, a WebDriver) that belongs to the test
// program for its whole life: it runs in a process group of its own, is told
// to stop when the test program dies however it dies, and when it is
// stopped everything it started in that group is ended and reaped too, so
// nothing it started outlives the test program or meets the next one.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace desktop {

class OwnedProcess {
 public:
  OwnedProcess() = default;
  // Starts `program` (looked up in PATH) with `args`. When `pass_fd` is not
  // -1, the child gets that descriptor as descriptor 3; every other one but
  // the standard three is closed in the child.
  OwnedProcess(const std::string& program, const std::vector<std::string>& args, int pass_fd = -1);
  ~OwnedProcess() { stop(); }
  OwnedProcess(OwnedProcess&& other) noexcept;
  OwnedProcess& operator=(OwnedProcess&& other) noexcept;
  OwnedProcess(const OwnedProcess&) = delete;
  OwnedProcess& operator=(const OwnedProcess&) = delete;

  bool started() const { return pid_ > 0; }
  // The process's id while it runs, for what the system tells of it.
  pid_t pid() const { return pid_; }
  // Why the start failed, or how the process ended once ended() said so.
  const std::string& error() const { return error_; }
  // Whether the process has ended (and then reaped it); never blocks.
  bool ended();
  // Sends `signal` to the process alone, not its group.
  void signal(int signal) const;
  // Asks the process and its group to stop, ends what still runs after
  // `grace`, and reaps all of it.
  void stop(std::chrono::milliseconds grace = std::chrono::seconds(10));

 private:
  std::string program_;
  pid_t pid_ = -1;
  bool reaped_ = false;
  std::string error_;
};

}  // namespace desktop
