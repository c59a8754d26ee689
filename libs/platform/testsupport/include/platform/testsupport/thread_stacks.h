#pragma once

// The threads of this process as the system lists them, each with its name
// and the stack size its own pthread attributes give: what a test reads to
// see that a library starts its threads on the launcher's stacks.

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace platform::testing {

struct ThreadStack {
  pid_t tid = 0;
  std::string name;
  // 0 when the thread could not be asked: it blocks the signal used to ask
  // it (GLib's own threads block every signal) or it ended meanwhile.
  std::size_t stack_bytes = 0;
};

// Every thread of the process but the caller. Each is interrupted once by a
// real-time signal whose handler hands back its pthread handle; the size is
// then read with pthread_getattr_np while the thread still runs, so call it
// while the threads of interest are known to be alive. One call at a time.
std::vector<ThreadStack> thread_stacks();

// Waits until the thread `tid` sleeps in a blocking wait for descriptors
// (poll, ppoll, epoll_wait, select): the point where a call is waiting for
// an answer. False when it ended or the limit passed first.
bool wait_until_waiting_for_io(pid_t tid, int limit_seconds);

}  // namespace platform::testing
