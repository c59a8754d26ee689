/*
 * Drives an agent into its limits: the timeouts, the body cap, the cancel flag and a sink that
 * asks to stop. The test server is scripted to stall, trickle or send without end, so a transfer
 * ends early only if the limit under test works. Timeouts, the cap and a cancel come back as
 * errors of their own kind, whereas a stop by the sink is a successful answer marked incomplete.
 * The stalls are many times longer than the limits, which keeps the results clear on a slow
 * machine.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "http/agent.h"
#include "loopback.h"
#include "requests.h"
#include "testserver/server.h"

namespace {

using namespace std::chrono_literals;
using http::ErrorKind;
using http::TimeoutKind;
using http_tests::get;

// Without a cap, max_body stays empty and the agent sets no bound on the body.
http::Agent agent_with(http::Timeouts timeouts, std::optional<std::uint64_t> cap = {}) {
  http::AgentOptions options;
  options.timeouts = timeouts;
  options.max_body = cap;
  return http_tests::direct_agent(options);
}

// A listener that never accepts and whose queue is already full, so a new
// connection attempt is never answered.
class DeafListener {
 public:
  DeafListener() {
    // With a backlog of 0 the kernel queues very few finished connections, so a handful that
    // nobody accepts fills it.
    const http_tests::LoopbackListener listener = http_tests::listen_on_loopback(0);
    fd_ = listener.fd;
    port_ = listener.port();
    sockaddr_in address = listener.address;
    for (int i = 0; i < 3; ++i) {
      // The sockets must not block: once the queue is full, a blocking connect would hang the
      // constructor.
      int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      // A non-blocking attempt is left in progress: its -1 with EINPROGRESS is
      // what this wants, so the result is not looked at.
      (void)::connect(c, reinterpret_cast<sockaddr*>(&address), sizeof address);
      fillers_.push_back(c);
    }
    std::this_thread::sleep_for(50ms);  // let the handshakes that can finish finish
  }
  // The fillers stay open until here because they are what keeps the queue full for the test's own
  // attempt.
  ~DeafListener() {
    for (int c : fillers_) ::close(c);
    ::close(fd_);
  }
  std::uint16_t port() const { return port_; }

 private:
  int fd_;
  std::uint16_t port_;
  std::vector<int> fillers_;
};

struct TimeoutCase {
  const char* why = nullptr;
  testserver::Script script;
  http::Timeouts timeouts;
  TimeoutKind expected = TimeoutKind::None;
};

TEST(Limits, EachTimeoutEndsTheTransferAndSaysWhich) {
  testserver::Server s;
  // Zero switches a limit off. Each case turns on a single one, so the kind reported can come from
  // no other.
  http::Timeouts none{0ms, 0ms, 0ms, 0ms, 0ms};
  auto with = [&](auto change) {
    http::Timeouts t = none;
    change(t);
    return t;
  };
  // The first and last cases share one server script and differ only in the limit set, so the kind
  // must follow the limit that ran out. The slow body would need 50 s for 100000 bytes at 2000 a
  // second, far beyond its 200 ms.
  const TimeoutCase cases[] = {
      {"no head arrives",
       {.stall_before_head = 10s},
       with([](http::Timeouts& t) { t.head = 150ms; }),
       TimeoutKind::Head},
      {"a body too slow for its limit",
       {.body = std::string(100000, 'b'), .bytes_per_second = 2000},
       with([](http::Timeouts& t) { t.body = 200ms; }),
       TimeoutKind::Body},
      {"the whole exchange",
       {.stall_before_head = 10s},
       with([](http::Timeouts& t) { t.total = 150ms; }),
       TimeoutKind::Total},
      {"silence mid-body",
       {.body = std::string(10000, 's'), .stall_after = 100, .stall_mid_body = 10s},
       with([](http::Timeouts& t) { t.silent = 150ms; }),
       TimeoutKind::Silent},
      {"silence before the head",
       {.stall_before_head = 10s},
       with([](http::Timeouts& t) { t.silent = 150ms; }),
       TimeoutKind::Silent},
  };
  int n = 0;
  for (const TimeoutCase& c : cases) {
    std::string path = "/case" + std::to_string(n++);
    s.script(path, c.script);
    // Timeouts belong to the agent's options, hence a new agent for each case.
    auto answer = agent_with(c.timeouts).send(get(s.url(path)));
    ASSERT_FALSE(answer.has_value()) << c.why;
    EXPECT_EQ(answer.error().kind, ErrorKind::TimedOut) << c.why << ": " << answer.error().message;
    EXPECT_EQ(answer.error().timeout, c.expected) << c.why << ": " << answer.error().message;
  }
}

TEST(Limits, ASlowButSteadyBodyIsNotSilent) {
  testserver::Server s;
  s.script("/slow", {.body = std::string(3000, 'x'), .bytes_per_second = 10000});
  // Bytes every 20 ms for 300 ms: never a second of silence, even on a busy
  // machine.
  http::Timeouts t{0ms, 0ms, 0ms, 0ms, 1000ms};
  auto answer = agent_with(t).send(get(s.url("/slow")));
  ASSERT_TRUE(answer.has_value()) << answer.error().message;
  EXPECT_EQ(answer->body.size(), 3000u);
}

TEST(Limits, ConnectTimeout) {
  DeafListener deaf;
  // The first value is the connect limit. The handshake is never answered, so the transfer cannot
  // reach a later phase.
  http::Timeouts t{200ms, 0ms, 0ms, 0ms, 0ms};
  auto answer = agent_with(t).send(get("http://127.0.0.1:" + std::to_string(deaf.port()) + "/"));
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().kind, ErrorKind::TimedOut) << answer.error().message;
  EXPECT_EQ(answer.error().timeout, TimeoutKind::Connect);
}

TEST(Limits, BodyCap) {
  testserver::Server s;
  s.serve_bytes("/exact", std::string(1000, 'e'));
  s.serve_bytes("/over", std::string(1001, 'o'));
  s.script("/endless", {.endless = true});
  // The cap is inclusive: 1000 bytes pass and 1001 fail. The endless body has no length to judge
  // in advance, so it must be cut off while it is being received.
  http::Agent agent = agent_with({}, 1000);
  auto exact = agent.send(get(s.url("/exact")));
  ASSERT_TRUE(exact.has_value()) << exact.error().message;
  EXPECT_EQ(exact->body.size(), 1000u);
  for (const char* path : {"/over", "/endless"}) {
    auto answer = agent.send(get(s.url(path)));
    ASSERT_FALSE(answer.has_value()) << path;
    EXPECT_EQ(answer.error().kind, ErrorKind::TooLarge) << path;
  }
  http::Request own = get(s.url("/over"));
  // A request's own cap replaces the agent's, so the 1001 bytes refused above now fit.
  own.max_body = 2000;
  EXPECT_TRUE(agent.send(own).has_value());
}

TEST(Limits, CancelBeforeTheStartSendsNothing) {
  testserver::Server s;
  s.serve_bytes("/x", "x");
  // The request holds only the flag's address, so the flag has to outlive the send.
  std::atomic<bool> cancel{true};
  http::Request r = get(s.url("/x"));
  r.cancel = &cancel;
  auto answer = agent_with({}).send(r);
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().kind, ErrorKind::Cancelled);
  EXPECT_EQ(s.total_requests(), 0u);
}

TEST(Limits, CancelMidTransferIsPrompt) {
  testserver::Server s;
  s.script("/stalled", {.body = std::string(10000, 's'), .stall_after = 10, .stall_mid_body = 15s});
  s.script("/head", {.stall_before_head = 15s});
  for (const char* path : {"/stalled", "/head"}) {
    std::atomic<bool> cancel{false};
    http::Request r = get(s.url(path));
    r.cancel = &cancel;
    // The flag is raised only after the server has seen the request, plus 50 ms to let the
    // transfer settle into its stall. One path stalls after 10 body bytes, the other before the
    // head, so both waits must notice a cancel.
    std::thread canceller([&] {
      while (s.requests(path) == 0) std::this_thread::sleep_for(1ms);
      std::this_thread::sleep_for(50ms);
      cancel = true;
    });
    auto started = std::chrono::steady_clock::now();
    auto answer = agent_with({}).send(r);
    auto took = std::chrono::steady_clock::now() - started;
    // Join before the first ASSERT: a failing one returns from the test, and destroying a thread
    // that is still joinable ends the whole process.
    canceller.join();
    ASSERT_FALSE(answer.has_value()) << path;
    EXPECT_EQ(answer.error().kind, ErrorKind::Cancelled) << path;
    // Far inside the server's 15 s stall.
    EXPECT_LT(took, 5s) << path;
  }
}

// Holds every chunk for a while, as a bandwidth cap does: longer than the
// silence bound below, which is itself far past the gaps a loaded machine
// leaves between the server's bytes.
class HoldingSink : public http::BodySink {
 public:
  http::Flow on_chunk(std::string_view bytes) override {
    received += bytes.size();
    // Holding two chunks adds 3 s; holding them all would make the test's length depend on how the
    // body is split.
    if (++chunks <= 2) std::this_thread::sleep_for(1500ms);
    return http::Flow::Proceed;
  }
  std::size_t received = 0;
  int chunks = 0;
};

TEST(Limits, AHoldingSinkIsNotSilence) {
  testserver::Server s;
  s.script("/big", {.body = std::string(1 << 20, 'b')});
  http::AgentOptions options;
  options.proxy = http::ProxyUse::None;
  // Each hold of 1500 ms exceeds this silence limit of 1000 ms, so the transfer survives only if
  // time spent inside the sink is not counted as silence.
  options.timeouts = {0ms, 0ms, 0ms, 0ms, 1000ms};
  options.receive_buffer = 1 << 20;
  HoldingSink sink;
  auto answer = http::Agent(options).send(get(s.url("/big")), sink);
  ASSERT_TRUE(answer.has_value()) << answer.error().message;
  EXPECT_TRUE(answer->complete);
  EXPECT_EQ(sink.received, 1u << 20);
}

// Stops in on_head, or lets the head pass and stops at the first chunk. The status is noted before
// the verdict, so the test can tell that the head arrived either way.
class StoppingSink : public http::BodySink {
 public:
  explicit StoppingSink(bool at_head) : at_head_(at_head) {}
  http::Flow on_head(const http::Answer& head) override {
    status = head.status;
    return at_head_ ? http::Flow::Stop : http::Flow::Proceed;
  }
  http::Flow on_chunk(std::string_view) override { return http::Flow::Stop; }
  int status = 0;

 private:
  bool at_head_;
};

TEST(Limits, ASinkMayStopAtTheHeadOrMidBody) {
  testserver::Server s;
  // An endless body cannot finish by itself, so the answer is incomplete because of the stop and
  // for no other reason.
  s.script("/gone", {.status = 404, .endless = true});
  for (bool at_head : {true, false}) {
    StoppingSink sink(at_head);
    auto answer = agent_with({}).send(get(s.url("/gone")), sink);
    ASSERT_TRUE(answer.has_value()) << answer.error().message;
    EXPECT_EQ(answer->status, 404);
    EXPECT_EQ(sink.status, 404);
    EXPECT_FALSE(answer->complete);
  }
}

}  // namespace
