#pragma once

// What the client's tests against the loopback server start from: an agent
// that never goes through a proxy, so that one set in the environment of the
// test run cannot come between, and a plain GET.

#include <string>
#include <utility>

#include "http/agent.h"

namespace http_tests {

inline http::Agent direct_agent(http::AgentOptions options = {}) {
  options.proxy = http::ProxyUse::None;
  return http::Agent(options);
}

inline http::Request get(std::string url) {
  http::Request r;
  r.url = std::move(url);
  return r;
}

}  // namespace http_tests
