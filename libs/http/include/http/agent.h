#pragma once

// One agent per purpose (downloads, gateway, news): its own User-Agent,
// time-outs, proxy rule and idle connections. Requests block the calling
// thread; any number of threads may use one agent at once. Redirects are never
// followed, every status is an answer, TLS is always verified.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "http/answer.h"
#include "http/error.h"
#include "http/request.h"
#include "http/sink.h"
#include "http/stream.h"

namespace http {

using Millis = std::chrono::milliseconds;

// A zero duration means no such limit.
struct Timeouts {
  Millis connect{15000};
  // From the moment the request goes out until the status line and headers.
  Millis head{30000};
  // From the head until the last body byte.
  Millis body{21600000};
  // The whole exchange, connecting included.
  Millis total{0};
  // No byte received for this long (the receiver holding the transfer does
  // not count).
  Millis silent{0};
};

enum class ProxyUse {
  // The first usable of ALL_PROXY, all_proxy, HTTPS_PROXY, https_proxy,
  // HTTP_PROXY, http_proxy, for every request, with the hosts of NO_PROXY and
  // no_proxy reached directly.
  Environment,
  // Always direct: for a server on this machine.
  None,
};

// "quennith-launcher/<version>" with the version of this build: what every
// agent of the launcher (downloads, gateway, news, updates) sends.
std::string launcher_user_agent();

struct AgentOptions {
  std::string user_agent = launcher_user_agent();
  Timeouts timeouts{};
  ProxyUse proxy = ProxyUse::Environment;
  // Cap on every body unless a request sets its own.
  std::optional<std::uint64_t> max_body{};
  // libcurl's receive buffer; large buffers matter for fast downloads.
  std::size_t receive_buffer = 524288;
  // The sockets' receive buffer (SO_RCVBUF) of new connections; 0: the
  // system's, which tunes itself to the link.
  std::size_t socket_receive_buffer = 0;
  // Certificates to trust instead of the system's (a PEM file); empty: the
  // system's. Verification of the peer and its name stays on either way.
  std::string ca_file{};
};

// The proxy decision, as libcurl is told it.
struct ProxyChoice {
  std::string proxy;     // empty: direct
  std::string no_proxy;  // hosts reached directly despite `proxy`
};

namespace detail {
class AgentCore;
}

class Agent {
 public:
  // Reads the proxy variables of the environment now, never later.
  explicit Agent(AgentOptions options = {});
  // Copies share the idle connections and the options. A move copies too,
  // so no agent is ever left empty.
  Agent(const Agent&) = default;
  Agent& operator=(const Agent&) = default;
  ~Agent();

  // The whole body in Answer::body.
  base::Result<Answer, Error> send(const Request& request) const;
  // The body to `sink` on this thread; Answer::body stays empty.
  base::Result<Answer, Error> send(const Request& request, BodySink& sink) const;
  // Returns when the head is in; the body follows through the Stream.
  base::Result<Stream, Error> open(const Request& request, StreamShape shape = {}) const;

  const AgentOptions& options() const;
  ProxyChoice proxy() const;

  // The agent keeps its streams' emptied chunk buffers for its next
  // streams, so a download of many files neither allocates nor frees them
  // per file. This frees them: call it once the downloads of a job have
  // ended, before the heap is handed back.
  void drop_spare_buffers() const;

 private:
  std::shared_ptr<detail::AgentCore> core_;
};

}  // namespace http
