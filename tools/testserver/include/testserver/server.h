#pragma once

// A loopback HTTP/1.1 server for tests: bound to 127.0.0.1 on a free port,
// started by the constructor, stopped promptly by the destructor even with
// clients connected or mid-stall. Every answer is bounded in time by
// Options::handler_bound, so a forgotten endless body cannot hang a test.
//
//   testserver::Server s;
//   s.serve_bytes("/client/dev/manifest.json", bytes);
//   auto url = s.url("/client/dev/manifest.json");
//   ... fetch url ...
//   EXPECT_EQ(s.requests("/client/dev/manifest.json"), 1u);

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testserver {

// The name of every thread of the server, which runs inside the test's own
// process.
inline constexpr const char* kThreadName = "test server";

using Millis = std::chrono::milliseconds;

struct Header {
  std::string name;
  std::string value;
};

// How one path answers. The defaults give "200, the body, its length".
// Fields stay in the order tests name them in (designated initialisers).
struct Script {  // NOLINT(clang-analyzer-optin.performance.Padding): a test's few scripts

  int status = 200;
  // Added after the server's own Content-Length / Content-Range /
  // Connection; a header named here replaces the server's of that name.
  std::vector<Header> headers{};
  std::string body{};
  // Serve this file instead of `body` (read at request time, sent with
  // sendfile when unthrottled).
  std::optional<std::filesystem::path> file{};
  // Honour "Range: bytes=a-b" on a 200: 206 with Content-Range, 416 with
  // "bytes */size" when the start is past the end.
  bool ranges = false;
  // Wait this long before sending anything (a server that never answers).
  Millis stall_before_head{0};
  // After `stall_after` body bytes, wait `stall_mid_body` (silence mid-body).
  std::uint64_t stall_after = 0;
  Millis stall_mid_body{0};
  // Pace the body at this rate; 0: as fast as the socket takes it.
  std::uint64_t bytes_per_second = 0;
  // Close the connection after this many body bytes (of this answer).
  std::optional<std::uint64_t> close_after{};
  // Announce this Content-Length instead of the true one: smaller gives a
  // body longer than announced, larger one that ends early (then closes).
  std::optional<std::uint64_t> announced_length{};
  // Send `body` (or a filler when empty) over and over, with no length,
  // until the client goes or the handler bound runs out.
  bool endless = false;
  // Close the connection after this answer.
  bool close = false;
};

// One request as the server read it.
struct Seen {
  std::string method;
  std::string target;  // as on the request line (absolute when proxied)
  std::string path;    // without the query
  std::string query;   // without the "?"
  std::vector<Header> headers;
  std::string body;
  std::uint64_t connection = 0;  // 1, 2, ...: which connection carried it

  std::optional<std::string> header(std::string_view name) const;
};

struct Options {
  // Upper bound of each answer's stalls, pacing and endless body.
  Millis handler_bound{20000};
  // The sockets' send buffer (SO_SNDBUF); 0: the system's, which grows to
  // megabytes on loopback. When set, bodies are also written and counted in
  // pieces of this size, so bytes_sent() stays close to what the client has
  // taken.
  std::size_t send_buffer = 0;
};

class Server {
 public:
  explicit Server(Options options = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  std::uint16_t port() const;
  // "http://127.0.0.1:PORT"
  std::string base() const;
  // base() + path
  std::string url(std::string_view path) const;

  // 200 with the bytes, Range honoured.
  void serve_bytes(const std::string& path, std::string bytes);
  // 200 with the file's bytes, Range honoured.
  void serve_file(const std::string& path, const std::filesystem::path& file);
  // A fixed answer for every request of `path` (the query is ignored).
  void script(const std::string& path, Script script);
  // An answer made per request, e.g. a different one for each attempt.
  void handle(const std::string& path, std::function<Script(const Seen&)> handler);
  // `status` with Location: `location` and a short body.
  void redirect(const std::string& path, const std::string& location, int status = 302);

  // Requests of `path` wait, once read and counted, until release(path), and
  // then get their usual answer: a test acts while one is under way. Held
  // requests are let go when the server stops.
  void hold(const std::string& path);
  void release(const std::string& path);
  // Requests of a held `path` that come from now on get their answer at
  // once; those held already stay held until release(path).
  void let_new_through(const std::string& path);
  // Waits until `count` requests of `path` have come to the hold since
  // hold(path); false when they have not within a minute.
  bool wait_until_held(const std::string& path, std::size_t count = 1);

  // Requests read for `path` (also those answered 404).
  std::size_t requests(const std::string& path) const;
  // Body bytes written to the socket for `path`.
  std::uint64_t bytes_sent(const std::string& path) const;
  // Every request of `path`, oldest first; last() the newest.
  std::vector<Seen> seen(const std::string& path) const;
  std::optional<Seen> last(const std::string& path) const;
  // All requests on every path.
  std::size_t total_requests() const;
  // Connections accepted so far.
  std::size_t connections() const;
  // Connections open now (a client that hung up is gone from here).
  std::size_t open_connections() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace testserver
