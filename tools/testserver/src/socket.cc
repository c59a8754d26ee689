#include "socket.h"

#include <pthread.h>
#include <signal.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace testserver {

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool send_file_range(int fd, int file, std::size_t offset, std::size_t count) {
  // sendfile has no MSG_NOSIGNAL: a client that went away (a transfer its
  // caller stopped) would end the whole test program with SIGPIPE. Blocked
  // on this server thread, the signal stays pending there and the call
  // fails with EPIPE instead.
  thread_local const bool quiet = [] {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    return pthread_sigmask(SIG_BLOCK, &pipe, nullptr) == 0;
  }();
  (void)quiet;
  auto off = static_cast<off_t>(offset);
  while (count > 0) {
    ssize_t n = ::sendfile(fd, file, &off, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace testserver
