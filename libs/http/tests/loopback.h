#pragma once

// A socket listening on 127.0.0.1 at a port the system picks, for tests
// that play a server the loopback test server cannot: one that never
// accepts, one that speaks TLS.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace http_tests {

struct LoopbackListener {
  int fd = -1;
  sockaddr_in address{};
  std::uint16_t port() const { return ntohs(address.sin_port); }
};

// The caller closes the descriptor. A socket that cannot be bound to the
// loopback address is closed and `fd` left -1, so the test fails at its
// first use rather than listening on every address.
inline LoopbackListener listen_on_loopback(int backlog) {
  LoopbackListener listener;
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  listener.address.sin_family = AF_INET;
  listener.address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&listener.address), sizeof listener.address) != 0) {
    ::close(fd);
    return listener;
  }
  listener.fd = fd;
  ::listen(listener.fd, backlog);
  socklen_t length = sizeof listener.address;
  ::getsockname(listener.fd, reinterpret_cast<sockaddr*>(&listener.address), &length);
  return listener;
}

}  // namespace http_tests
