// What the HTTP client puts on the wire for each method and body, with the
// process's standard input holding text that must never leave it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "http/agent.h"
#include "testserver/server.h"

namespace {

// Replaces standard input with a pipe that holds `text`, for one test.
class StandardInput {
 public:
  explicit StandardInput(const std::string& text) : saved_(dup(STDIN_FILENO)) {
    int ends[2] = {-1, -1};
    EXPECT_EQ(pipe(ends), 0);
    EXPECT_EQ(write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(ends[1]);
    dup2(ends[0], STDIN_FILENO);
    close(ends[0]);
  }
  ~StandardInput() {
    dup2(saved_, STDIN_FILENO);
    close(saved_);
  }
  StandardInput(const StandardInput&) = delete;
  StandardInput& operator=(const StandardInput&) = delete;

 private:
  int saved_;
};

TEST(ReviewHttpTest, MethodAndBodyGoOutAsAsked) {
  const StandardInput input("typed-at-the-console\n");
  testserver::Server server;
  server.serve_bytes("/p", "ok");
  http::AgentOptions options;
  options.proxy = http::ProxyUse::None;
  options.timeouts.total = std::chrono::milliseconds(5000);
  const http::Agent agent(options);

  struct Case {
    const char* method = nullptr;
    std::optional<std::string> body;
    std::optional<std::string> content_length;
  };
  const Case cases[] = {
      {"POST", std::nullopt, "0"},          // nothing read from standard input
      {"POST", "{}", "2"},                  // as the gateway client sends
      {"GET", std::nullopt, std::nullopt},  // no body, no length
      {"GET", "q=1", "3"},                  // still a GET, not a POST
      {"PUT", "x", "1"},                    // the word as given
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.body.value_or("(none)"));
    http::Request request;
    request.method = c.method;
    request.url = server.url("/p");
    request.body = c.body;
    auto answer = agent.send(request);
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(answer->status, 200);
    auto seen = server.last("/p");
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->method, c.method);
    EXPECT_EQ(seen->body, c.body.value_or(""));
    EXPECT_EQ(seen->header("Content-Length"), c.content_length);
    EXPECT_EQ(seen->header("Transfer-Encoding"), std::nullopt);
  }
}

}  // namespace
