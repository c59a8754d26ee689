/*
 * Runs a real server inside the test process and talks to it over loopback with plain sockets, so
 * the checks see the exact bytes of each answer. Most tests script a path, fetch it through get(),
 * and compare both the text received and the server's own counters. Those helpers read until the
 * server closes, so the last request on a connection has to ask for that.
 */
#include "testserver/server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace {

// A plain socket client: sends `request` and reads until the server closes.
std::string round_trip(std::uint16_t port, const std::string& request) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(::send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
  std::string answer;
  char buffer[4096];
  ssize_t n;
  while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) answer.append(buffer, n);
  ::close(fd);
  return answer;
}

// `extra` goes in among the headers, so it must be empty or whole lines, each with its own "\r\n".
// Without "Connection: close" the server could wait for another request while round_trip() waits
// for the end of the stream.
std::string get(std::uint16_t port, const std::string& path, const std::string& extra = "") {
  return round_trip(
      port, "GET " + path + " HTTP/1.1\r\nHost: x\r\n" + extra + "Connection: close\r\n\r\n");
}

TEST(Server, ServesBytesWithRanges) {
  testserver::Server s;
  s.serve_bytes("/f", "0123456789");
  // The body has 10 bytes, at offsets 0 to 9. "3-" runs to the end, "2-4" includes both ends and
  // gives three bytes, "-2" means the last two, and "10-" starts just past the end, so it gets 416
  // with an empty body.
  struct Case {
    std::string range;
    std::string head;
    std::string body;
  } cases[] = {
      {"", "HTTP/1.1 200 OK", "0123456789"},
      {"Range: bytes=3-\r\n", "HTTP/1.1 206 Partial Content", "3456789"},
      {"Range: bytes=2-4\r\n", "HTTP/1.1 206 Partial Content", "234"},
      {"Range: bytes=-2\r\n", "HTTP/1.1 206 Partial Content", "89"},
      {"Range: bytes=10-\r\n", "HTTP/1.1 416 Range Not Satisfiable", ""},
  };
  for (const Case& c : cases) {
    std::string answer = get(s.port(), "/f", c.range);
    EXPECT_EQ(answer.substr(0, c.head.size()), c.head) << c.range;
    EXPECT_EQ(answer.substr(answer.find("\r\n\r\n") + 4), c.body) << c.range;
  }
  EXPECT_NE(get(s.port(), "/f", "Range: bytes=3-\r\n").find("Content-Range: bytes 3-9/10"),
            std::string::npos);
  EXPECT_NE(get(s.port(), "/f", "Range: bytes=12-\r\n").find("Content-Range: bytes */10"),
            std::string::npos);
  // Five requests from the table and the two just above. The lookup in lower case also shows that
  // header names match in any case.
  EXPECT_EQ(s.requests("/f"), 7u);
  EXPECT_EQ(s.last("/f")->header("range"), "bytes=12-");
}

// Each script makes the announced length and the bytes sent disagree: 6 announced and 2 sent, 3
// announced and 6 sent, 10 announced and 3 sent. The plain client ignores Content-Length, so it
// shows what really went over the wire.
TEST(Server, ScriptsBrokenBodies) {
  testserver::Server s;
  s.script("/short", {.body = "abcdef", .close_after = 2});
  s.script("/long", {.body = "abcdef", .announced_length = 3});
  s.script("/early", {.body = "abc", .announced_length = 10});
  std::string shortened = get(s.port(), "/short");
  EXPECT_NE(shortened.find("Content-Length: 6"), std::string::npos);
  EXPECT_EQ(shortened.substr(shortened.find("\r\n\r\n") + 4), "ab");
  std::string longer = get(s.port(), "/long");
  EXPECT_NE(longer.find("Content-Length: 3"), std::string::npos);
  EXPECT_EQ(longer.substr(longer.find("\r\n\r\n") + 4), "abcdef");
  std::string early = get(s.port(), "/early");
  EXPECT_NE(early.find("Content-Length: 10"), std::string::npos);
  EXPECT_EQ(early.substr(early.find("\r\n\r\n") + 4), "abc");
  // The counter covers body bytes actually written, neither the head nor the announced length.
  EXPECT_EQ(s.bytes_sent("/short"), 2u);
  EXPECT_EQ(s.bytes_sent("/long"), 6u);
}

TEST(Server, UnknownPathIs404AndCounted) {
  testserver::Server s;
  std::string answer = get(s.port(), "/nothing?x=1");
  EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 404");
  EXPECT_EQ(s.requests("/nothing"), 1u);
  // Requests are counted under the path without its query, even where no route exists; the query
  // is kept apart, without the question mark.
  EXPECT_EQ(s.last("/nothing")->query, "x=1");
}

// Both requests leave in one send, so the second may already be in the reader's buffer when the
// first is answered. Only the second asks to close, which lets round_trip() finish.
TEST(Server, KeepsConnectionsAliveAndCountsThem) {
  testserver::Server s;
  s.serve_bytes("/a", "A");
  std::string two =
      "GET /a HTTP/1.1\r\nHost: x\r\n\r\nGET /a HTTP/1.1\r\nHost: x\r\n"
      "Connection: close\r\n\r\n";
  std::string answer = round_trip(s.port(), two);
  EXPECT_EQ(s.requests("/a"), 2u);
  EXPECT_EQ(s.connections(), 1u);
  // Connections are numbered from 1, and both requests carry the number of the one they share.
  EXPECT_EQ(s.seen("/a")[1].connection, 1u);
}

// The socket is made outside the inner block so that it outlives the server, whose destructor runs
// at the closing brace. A request is counted before its answer starts, so waiting for the count
// proves that the server has read it before the stop begins.
TEST(Server, StopsPromptlyWithAClientStalled) {
  auto started = std::chrono::steady_clock::now();
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  {
    testserver::Server s;
    s.script("/stall", {.stall_before_head = std::chrono::hours(1)});
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(s.port());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    std::string request = "GET /stall HTTP/1.1\r\nHost: x\r\n\r\n";
    ::send(fd, request.data(), request.size(), 0);
    while (s.requests("/stall") == 0) std::this_thread::yield();
  }
  char c;
  // Zero is an orderly end of the stream with no byte of an answer before it.
  EXPECT_EQ(::recv(fd, &c, 1, 0), 0);
  ::close(fd);
  // Far below the hour of the stall and the handler bound.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

}  // namespace

namespace {

// Each get() opens its own connection, one after another, so the server joins finished workers
// while it accepts new ones. Both totals must still come to exactly 200.
TEST(Server, ManyShortConnections) {
  testserver::Server s;
  s.serve_bytes("/x", "x");
  for (int i = 0; i < 200; ++i) {
    std::string answer = get(s.port(), "/x");
    ASSERT_EQ(answer.substr(answer.size() - 1), "x");
  }
  EXPECT_EQ(s.connections(), 200u);
  EXPECT_EQ(s.requests("/x"), 200u);
}

}  // namespace
