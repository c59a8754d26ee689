// Both signals run one handler that writes a byte into a pipe, about the
// only thing a handler may do; the window's loop watches the other end, and
// a byte written before the loop runs is there when it starts. Nothing
// blocks the signals instead: every program the launcher starts (the game,
// the install worker) would inherit a blocked mask, where its exec resets a
// handler.

#include "stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "shell/stop_signals.h"

namespace shell {
namespace {

// Made once, before the handler can run, and never closed: a signal may come
// until the process has ended.
std::atomic<int> pipe_write_end{-1};
int pipe_read_end = -1;

// The rest is the main thread's.
bool kept_for_life = false;
struct sigaction term_before {};
struct sigaction int_before {};

}  // namespace
}  // namespace shell

extern "C" {
static void shell_on_stop_signal(int /*signal*/) {
  const int saved = errno;
  const char byte = 1;
  // A full pipe holds a stop not yet taken already.
  (void)!::write(shell::pipe_write_end.load(std::memory_order_relaxed), &byte, 1);
  errno = saved;
}
}

namespace shell {
namespace {

bool make_pipe() {
  if (pipe_read_end >= 0) return true;
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  pipe_read_end = ends[0];
  pipe_write_end.store(ends[1]);
  return true;
}

// SA_RESTART: a signal that comes while the program starts must not fail
// the file call it interrupts (reading the settings, writing the log).
bool catch_signals() {
  if (!make_pipe()) return false;
  struct sigaction action {};
  action.sa_handler = &shell_on_stop_signal;
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGTERM);
  sigaddset(&action.sa_mask, SIGINT);
  action.sa_flags = SA_RESTART;
  return ::sigaction(SIGTERM, &action, &term_before) == 0 &&
         ::sigaction(SIGINT, &action, &int_before) == 0;
}

}  // namespace

void keep_stop_signals() {
  if (!kept_for_life) kept_for_life = catch_signals();
}

LoopStopSignals::LoopStopSignals() {
  if (!kept_for_life) caught_here_ = catch_signals();
}

LoopStopSignals::~LoopStopSignals() {
  if (!caught_here_) return;
  ::sigaction(SIGTERM, &term_before, nullptr);
  ::sigaction(SIGINT, &int_before, nullptr);
}

int LoopStopSignals::fd() const {
  return kept_for_life || caught_here_ ? pipe_read_end : -1;
}

void LoopStopSignals::take() {
  char bytes[64];
  while (::read(pipe_read_end, bytes, sizeof bytes) > 0) {
  }
}

}  // namespace shell
