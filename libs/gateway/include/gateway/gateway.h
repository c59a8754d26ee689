#pragma once

// The launcher's only road to the game's gateway. A Gateway is made once at
// start, completed (pair page) before it is shared, and read-only from then
// on: any number of threads send requests through it at once, each blocking
// only itself. Nothing here logs or shows anything; callers log and word the
// errors. The session token is sent only in the Authorization header and
// never appears in an error text.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "gateway/address.h"
#include "gateway/error.h"
#include "http/agent.h"
#include "url/url.h"

namespace gateway {

// The largest answer body read from the gateway.
inline constexpr std::uint64_t kMaxAnswerBytes = 1048576;

// What a Gateway is made with. The defaults are the launcher's; tests and
// tools shorten the time-outs or use other hosts.
struct GatewayOptions {
  GatewayHosts hosts = built_in_hosts();
  // Establishing a connection.
  std::chrono::milliseconds connect_timeout{10000};
  // The whole exchange: connecting, sending, status, headers and body.
  std::chrono::milliseconds request_timeout{20000};
};

class Gateway {
 public:
  // The accepted address as the URL parser normalised it ("/" path).
  const url::Url& address() const { return address_; }
  // Its text, e.g. "http://localhost:8080/".
  std::string address_text() const { return address_.href(); }
  // A plain-http gateway on this machine (the only non-production kind).
  bool is_local() const { return address_.scheme() == "http"; }
  bool is_production() const;

  // The pairing page of a local gateway; never set by new_gateway.
  const std::optional<url::Url>& pair_page() const { return pair_page_; }
  // Only before the gateway is shared with other threads.
  void set_pair_page(std::optional<url::Url> page) { pair_page_ = std::move(page); }

  const GatewayHosts& hosts() const { return hosts_; }
  const http::Agent& agent() const { return agent_; }

 private:
  friend base::Result<Gateway, GatewayError> new_gateway(std::string_view address,
                                                         const GatewayOptions& options);
  // An agent only copies (its copies share one core), so it comes by reference.
  Gateway(url::Url address, GatewayHosts hosts, const http::Agent& agent)
      : address_(std::move(address)), hosts_(std::move(hosts)), agent_(agent) {}

  url::Url address_;
  std::optional<url::Url> pair_page_;
  GatewayHosts hosts_;
  http::Agent agent_;
};

// Accepts the production gateway (any case of scheme and host, any number of
// trailing "/") or a plain-http gateway on this machine with a port and the
// path "/"; anything else is BadAddress. Opens no connection.
// (Spelled new_gateway because `new` is taken.)
base::Result<Gateway, GatewayError> new_gateway(std::string_view address,
                                                const GatewayOptions& options = {});

// What ends a request early: once raised, the exchange stops within
// moments, whatever the server does; none, it runs to its time limits. It
// must outlive the call.
using CallStop = const std::atomic<bool>*;

// The raw result of one request: every status comes back as an answer.
struct GatewayAnswer {
  std::uint16_t status = 0;
  // Seconds from the first "retry-after" header, when it is a plain number.
  std::optional<std::uint64_t> retry_after;
  // At most kMaxAnswerBytes.
  std::string body;
};

// The error kind of an answer that an endpoint does not take as a success.
GatewayError error_from_answer(const GatewayAnswer& answer);

// The "retry-after" value as whole seconds: digits with one optional "+",
// blanks around them; anything else (a date, a negative or too large
// number, other characters) gives none.
std::optional<std::uint64_t> parse_retry_after(std::string_view value);

}  // namespace gateway
