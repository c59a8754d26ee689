#include "testserver/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>

#include "answer_writer.h"
#include "platform/thread.h"
#include "platform/unique_fd.h"
#include "request_reader.h"
#include "socket.h"

namespace testserver {
namespace {

// The server runs inside the test's process. Its threads are named, so a
// test that looks at the threads of the code under test tells them apart,
// and take the launcher's stack size: glibc hands the stack of an ended
// thread to a new one of up to four times less, so larger stacks of ours
// would show up as the stacks of the code under test.
constexpr std::size_t kStackBytes = platform::kJobThreadStackBytes;

[[noreturn]] void die(const char* what) {
  std::perror(what);
  std::abort();
}

}  // namespace

struct Server::Impl {
  // Nested, not in the file's anonymous namespace: compiled in a unity unit,
  // this file is an included one to g++, which then refuses a member of a
  // file-local type (-Wsubobject-linkage).
  struct PathStats {
    std::size_t requests = 0;
    std::uint64_t bytes = 0;
    std::vector<Seen> seen;
  };

  Options options;
  platform::UniqueFd listener;
  std::uint16_t port = 0;
  platform::Thread acceptor;

  // Stopping: set once by the destructor; every sleep and socket wakes.
  std::mutex stop_mutex;
  std::condition_variable stop_cv;
  bool stopping = false;
  // Held paths and how many of their requests came to the hold; under
  // stop_mutex, woken by stop_cv.
  std::set<std::string> held;
  // Held paths whose new requests pass the hold (let_new_through).
  std::set<std::string> passing;
  std::map<std::string, std::size_t> came_to_hold;

  mutable std::mutex mutex;  // guards everything below
  std::map<std::string, std::function<Script(const Seen&)>> routes;
  std::map<std::string, PathStats> stats;
  std::size_t total_requests = 0;
  std::size_t connections = 0;
  std::set<int> open_sockets;
  // One thread per connection; finished ones are joined as new ones come,
  // so a test with thousands of connections does not pile up threads.
  struct Worker {
    platform::Thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<Worker> workers;

  bool sleep(Millis wait) {
    std::unique_lock lock(stop_mutex);
    return !stop_cv.wait_for(lock, wait, [this] { return stopping; });
  }

  // Sleeps like sleep() but gives up as soon as the client hangs up, so a
  // stalled answer does not outlive its client.
  bool sleep_watching(int fd, Millis wait) {
    auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
      auto left = std::chrono::duration_cast<Millis>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return true;
      if (!sleep(std::min(left, Millis(10)))) return false;
      pollfd watch{fd, POLLRDHUP, 0};
      if (::poll(&watch, 1, 0) > 0 && (watch.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
        return false;
      }
    }
  }

  bool is_stopping() {
    std::lock_guard lock(stop_mutex);
    return stopping;
  }

  void accept_loop() {
    for (;;) {
      int fd = ::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;  // the listener was shut down
      }
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      if (options.send_buffer > 0) {
        const int size = static_cast<int>(options.send_buffer);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
      }
      std::lock_guard lock(mutex);
      if (is_stopping()) {
        ::close(fd);
        return;
      }
      std::uint64_t number = ++connections;
      open_sockets.insert(fd);
      std::erase_if(workers, [](Worker& w) {
        if (!w.done->load()) return false;
        w.thread.join();
        return true;
      });
      auto done = std::make_shared<std::atomic<bool>>(false);
      workers.push_back({platform::spawn_thread(kThreadName, kStackBytes,
                                                [this, fd, number, done] {
                                                  serve_connection(platform::UniqueFd(fd), number);
                                                  done->store(true);
                                                }),
                         done});
    }
  }

  void serve_connection(platform::UniqueFd fd, std::uint64_t number) {
    RequestReader reader(fd.get());
    for (;;) {
      std::optional<Seen> request = reader.next();
      if (!request) break;
      request->connection = number;
      Script script = answer_for(*request);
      std::string path = request->path;
      AnswerContext context{[this, &fd](Millis wait) { return sleep_watching(fd.get(), wait); },
                            [this, path](std::uint64_t n) {
                              std::lock_guard lock(mutex);
                              stats[path].bytes += n;
                            },
                            std::chrono::steady_clock::now() + options.handler_bound,
                            options.send_buffer};
      if (!write_answer(fd.get(), *request, script, context)) break;
    }
    std::lock_guard lock(mutex);
    open_sockets.erase(fd.get());
    // The descriptor closes here, under the lock, so the destructor never
    // shuts a number the system has handed to someone else.
    fd = platform::UniqueFd();
  }

  Script answer_for(const Seen& request) {
    std::function<Script(const Seen&)> route;
    {
      std::lock_guard lock(mutex);
      ++total_requests;
      PathStats& s = stats[request.path];
      ++s.requests;
      s.seen.push_back(request);
      auto it = routes.find(request.path);
      if (it != routes.end()) route = it->second;
    }
    wait_while_held(request.path);
    if (!route) return Script{.status = 404, .body = "not found"};
    return route(request);
  }

  void wait_while_held(const std::string& path) {
    std::unique_lock lock(stop_mutex);
    if (held.count(path) == 0 || passing.count(path) != 0 || stopping) return;
    ++came_to_hold[path];
    stop_cv.notify_all();
    stop_cv.wait(lock, [&] { return held.count(path) == 0 || stopping; });
  }
};

Server::Server(Options options) : impl_(std::make_unique<Impl>()) {
  impl_->options = options;
  impl_->listener = platform::UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!impl_->listener) die("testserver: socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(impl_->listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    die("testserver: bind");
  }
  if (::listen(impl_->listener.get(), 128) != 0) die("testserver: listen");
  socklen_t length = sizeof address;
  ::getsockname(impl_->listener.get(), reinterpret_cast<sockaddr*>(&address), &length);
  impl_->port = ntohs(address.sin_port);
  impl_->acceptor = platform::spawn_thread(kThreadName, kStackBytes,
                                           [impl = impl_.get()] { impl->accept_loop(); });
}

Server::~Server() {
  {
    std::lock_guard lock(impl_->stop_mutex);
    impl_->stopping = true;
  }
  impl_->stop_cv.notify_all();
  ::shutdown(impl_->listener.get(), SHUT_RDWR);
  impl_->acceptor.join();
  std::vector<Impl::Worker> workers;
  {
    std::lock_guard lock(impl_->mutex);
    for (int fd : impl_->open_sockets) ::shutdown(fd, SHUT_RDWR);
    workers.swap(impl_->workers);
  }
  for (Impl::Worker& w : workers) w.thread.join();
}

std::uint16_t Server::port() const {
  return impl_->port;
}

std::string Server::base() const {
  return "http://127.0.0.1:" + std::to_string(impl_->port);
}

std::string Server::url(std::string_view path) const {
  return base() + std::string(path);
}

void Server::serve_bytes(const std::string& path, std::string bytes) {
  script(path, Script{.body = std::move(bytes), .ranges = true});
}

void Server::serve_file(const std::string& path, const std::filesystem::path& file) {
  script(path, Script{.file = file, .ranges = true});
}

void Server::script(const std::string& path, Script script) {
  handle(path, [script = std::move(script)](const Seen&) { return script; });
}

void Server::hold(const std::string& path) {
  std::lock_guard lock(impl_->stop_mutex);
  impl_->held.insert(path);
  impl_->passing.erase(path);
  impl_->came_to_hold[path] = 0;
}

void Server::let_new_through(const std::string& path) {
  std::lock_guard lock(impl_->stop_mutex);
  if (impl_->held.count(path) != 0) impl_->passing.insert(path);
}

void Server::release(const std::string& path) {
  {
    std::lock_guard lock(impl_->stop_mutex);
    impl_->held.erase(path);
    impl_->passing.erase(path);
  }
  impl_->stop_cv.notify_all();
}

bool Server::wait_until_held(const std::string& path, std::size_t count) {
  std::unique_lock lock(impl_->stop_mutex);
  return impl_->stop_cv.wait_for(lock, std::chrono::minutes(1),
                                 [&] { return impl_->came_to_hold[path] >= count; });
}

void Server::handle(const std::string& path, std::function<Script(const Seen&)> handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->routes[path] = std::move(handler);
}

void Server::redirect(const std::string& path, const std::string& location, int status) {
  script(path, Script{.status = status, .headers = {{"Location", location}}, .body = "moved"});
}

std::size_t Server::requests(const std::string& path) const {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->stats.find(path);
  return it == impl_->stats.end() ? 0 : it->second.requests;
}

std::uint64_t Server::bytes_sent(const std::string& path) const {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->stats.find(path);
  return it == impl_->stats.end() ? 0 : it->second.bytes;
}

std::vector<Seen> Server::seen(const std::string& path) const {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->stats.find(path);
  return it == impl_->stats.end() ? std::vector<Seen>() : it->second.seen;
}

std::optional<Seen> Server::last(const std::string& path) const {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->stats.find(path);
  if (it == impl_->stats.end() || it->second.seen.empty()) return std::nullopt;
  return it->second.seen.back();
}

std::size_t Server::total_requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->total_requests;
}

std::size_t Server::open_connections() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->open_sockets.size();
}

std::size_t Server::connections() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->connections;
}

}  // namespace testserver
