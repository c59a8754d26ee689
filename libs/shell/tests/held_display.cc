/*
 * Offers a display on loopback TCP that accepts programs but leaves them unanswered until
 * release() is called, then joins them to the real server. One thread polls the listener together
 * with an eventfd; release() and the destructor set a flag under the mutex and write to the
 * eventfd to wake it. Each released connection gets a socket to the server and two threads, one
 * for each direction. The mutex guards the flags and the held connections.
 */
#include "held_display.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace xvfb {

namespace {

// X takes display N over TCP at port 6000 + N.
constexpr int kFirstDisplayPort = 6000;

// Copies one direction of a connection until either end closes, then tells
// the other end that nothing more comes from this one.
void pump(int from, int to) {
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(from, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    bool sent = true;
    // send may take only part of the buffer, so the rest is sent in further rounds. MSG_NOSIGNAL
    // turns a closed peer into an error here; a SIGPIPE would by default end the whole test.
    for (ssize_t done = 0; sent && done < got;) {
      const ssize_t n =
          ::send(to, buffer + done, static_cast<std::size_t>(got - done), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      sent = n > 0;
      if (sent) done += n;
    }
    if (!sent) break;
  }
  ::shutdown(to, SHUT_WR);
}

void wake(int fd) {
  const std::uint64_t one = 1;
  (void)!::write(fd, &one, sizeof one);
}

}  // namespace

// The threads use the bare descriptor numbers, so both descriptors must stay open until the two
// threads are joined.
struct HeldDisplay::Relay {
  platform::UniqueFd program;
  platform::UniqueFd server;
  std::thread to_server;
  std::thread to_program;
};

HeldDisplay::HeldDisplay(const std::string& server) {
  if (server.size() < 2 || server[0] != ':') {
    error_ = "not a display of this machine: " + server;
    return;
  }
  // The server ":99" listens at /tmp/.X11-unix/X99.
  server_path_ = "/tmp/.X11-unix/X" + server.substr(1);
  listener_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  wake_.reset(::eventfd(0, EFD_CLOEXEC));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (!listener_ || !wake_ ||
      ::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_.get(), 8) != 0 ||
      ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    error_ = std::string("cannot listen on 127.0.0.1: ") + std::strerror(errno);
    return;
  }
  // The system picks the port from its ephemeral range, far above 6000.
  const int port = ntohs(address.sin_port);
  if (port <= kFirstDisplayPort) {
    error_ = "the port " + std::to_string(port) + " names no display";
    return;
  }
  // Port 40000, for example, is display 34000.
  display_ = "127.0.0.1:" + std::to_string(port - kFirstDisplayPort);
  // Started last, when all it uses is ready. After an earlier return there is no thread, and the
  // destructor skips the join.
  acceptor_ = std::thread([this] { accept_connections(); });
}

HeldDisplay::~HeldDisplay() {
  if (acceptor_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      ending_ = true;
    }
    wake(wake_.get());
    acceptor_.join();
  }
  // The acceptor has ended, so relays_ can no longer grow and needs no lock. Shutting both sockets
  // down wakes pumps blocked in a read or a send; without that the joins could wait forever.
  for (const std::unique_ptr<Relay>& relay : relays_) {
    ::shutdown(relay->program.get(), SHUT_RDWR);
    ::shutdown(relay->server.get(), SHUT_RDWR);
    relay->to_server.join();
    relay->to_program.join();
  }
}

bool HeldDisplay::holds_a_program() const {
  std::lock_guard lock(mutex_);
  // False again once the held connections have been released.
  return !held_.empty();
}

void HeldDisplay::release() {
  {
    std::lock_guard lock(mutex_);
    released_ = true;
  }
  wake(wake_.get());
}

void HeldDisplay::accept_connections() {
  for (;;) {
    pollfd ready[2] = {{listener_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
    if (::poll(ready, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The counter is emptied, or poll would return at once in every round. This comes before the
    // flags are read: a wake that arrives later stays in the counter for the next poll.
    if ((ready[1].revents & POLLIN) != 0) {
      std::uint64_t count = 0;
      (void)!::read(wake_.get(), &count, sizeof count);
    }
    std::lock_guard lock(mutex_);
    if (ending_) return;
    if ((ready[0].revents & POLLIN) != 0) {
      platform::UniqueFd program(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (program) held_.push_back(std::move(program));
    }
    // The flag stays set, so a program that connects after the release is relayed in the same
    // round that accepts it.
    if (released_) {
      for (platform::UniqueFd& program : held_) relay(std::move(program));
      held_.clear();
    }
  }
}

// A connection the server cannot take is closed: the program then finds no
// display, as it would without the test.
void HeldDisplay::relay(platform::UniqueFd program) {
  platform::UniqueFd server(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address starts zeroed and its last byte is left alone, so even a path that is cut stays
  // terminated.
  std::strncpy(address.sun_path, server_path_.c_str(), sizeof address.sun_path - 1);
  if (!server ||
      ::connect(server.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    return;
  }
  auto relay = std::make_unique<Relay>();
  relay->program = std::move(program);
  relay->server = std::move(server);
  relay->to_server = std::thread(pump, relay->program.get(), relay->server.get());
  relay->to_program = std::thread(pump, relay->server.get(), relay->program.get());
  relays_.push_back(std::move(relay));
}

}  // namespace xvfb
