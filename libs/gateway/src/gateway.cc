/*
 * Opens a gateway from an address and carries out the single HTTP exchange that the endpoint calls
 * are built on. new_gateway() accepts the production gateway or one on this machine and gives it
 * an agent with the matching proxy rule and time limits. request() resolves a path against that
 * address, adds body and token, sends it through the agent and reduces the answer to status, retry
 * time and body. An HTTP status such as 404 is a result here, not an error; only an exchange that
 * could not be made or finished fails.
 */
#include "gateway/gateway.h"

#include "gateway/request.h"
#include "json/json.h"
#include "platform/text.h"

namespace gateway {
namespace {

http::Agent make_agent(bool local, const GatewayOptions& options) {
  http::AgentOptions agent;
  agent.timeouts.connect = options.connect_timeout;
  agent.timeouts.head = http::Millis{0};
  agent.timeouts.body = http::Millis{0};
  agent.timeouts.total = options.request_timeout;
  agent.timeouts.silent = http::Millis{0};
  // A gateway on this machine is never reached through a proxy; the
  // production gateway honours the one the environment names.
  agent.proxy = local ? http::ProxyUse::None : http::ProxyUse::Environment;
  agent.max_body = kMaxAnswerBytes;
  // Answers are small; a large receive buffer per request would be waste.
  agent.receive_buffer = 65536;
  return http::Agent(agent);
}

GatewayError bad_address(const url::ParseError& error) {
  return GatewayError::bad_address(std::string(error.message()));
}

// A control character other than tab would break the header or be
// rejected by the server; refusing it here keeps the token out of any
// lower layer's error text.
bool fits_in_header(std::string_view token) {
  // The cast matters: where char is signed, bytes from 0x80 up would be negative and count as
  // control characters. They pass here; 0x7F (DEL) does not.
  for (char c : token) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\t') || byte == 0x7F) return false;
  }
  return true;
}

}  // namespace

bool Gateway::is_production() const {
  return is_production_gateway(address_text(), hosts_);
}

base::Result<Gateway, GatewayError> new_gateway(std::string_view address,
                                                const GatewayOptions& options) {
  const std::string_view trimmed = platform::trim_white_space(address);
  url::Url url = TRY_MAP(url::parse(trimmed), bad_address);

  // Compares the parsed form, not the typed text, so spellings that parse to the same address are
  // treated alike.
  const bool production = is_production_gateway(url.href(), options.hosts);
  if (!production) {
    const bool local =
        is_local_http_address(url) && url.pathname() == "/" && !url.query() && !url.fragment();
    if (!local) {
      // Names just scheme and host, so a user name or password typed into the address is not
      // repeated in the error.
      return base::fail(GatewayError::bad_address(
          url.scheme() + "://" + url.hostname() +
          " is neither the production gateway nor one on this machine with a port"));
    }
  }
  const http::Agent agent = make_agent(url.scheme() == "http", options);
  return Gateway(std::move(url), options.hosts, agent);
}

// Reads a Retry-After value given in whole seconds: " +120 " gives 120. The other form the header
// allows, an HTTP date, gives none, as do an empty value and a second sign.
std::optional<std::uint64_t> parse_retry_after(std::string_view value) {
  for (char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte != '\t' && (byte < 0x20 || byte > 0x7E)) return std::nullopt;
  }
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  std::uint64_t seconds = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, since unsigned overflow would wrap silently to a small wait. At
    // 1844674407370955161 a next digit of 5 still fits and gives UINT64_MAX; a 6 is refused.
    if (seconds > (UINT64_MAX - digit) / 10) return std::nullopt;
    seconds = seconds * 10 + digit;
  }
  return seconds;
}

base::Result<GatewayAnswer, GatewayError> request(const Gateway& gateway, Method method,
                                                  std::string_view path,
                                                  std::optional<std::string_view> token,
                                                  const std::optional<nlohmann::json>& body,
                                                  CallStop stop) {
  const url::Url target = TRY_MAP(gateway.address().join(path), bad_address);

  http::Request req;
  req.url = target.href();
  // A body handed in with a GET is ignored.
  if (method == Method::Post) {
    req.method = "POST";
    req.headers.push_back({"Content-Type", "application/json"});
    if (body) {
      json::Writer writer;
      json::write_value(writer, *body);
      req.body = writer.take();
    } else {
      req.body = "{}";
    }
  } else {
    req.method = "GET";
  }
  if (token) {
    if (!fits_in_header(*token)) {
      // Reported as unreachable with a fixed text, so the token itself does not show up in the
      // message.
      return base::fail(GatewayError::unreachable(
          "the session token holds a control character and cannot be sent"));
    }
    req.headers.push_back({"Authorization", "Bearer " + std::string(*token)});
  }
  req.max_body = kMaxAnswerBytes;
  req.cancel = stop;

  http::Answer answer = TRY_MAP(gateway.agent().send(req), [](http::Error error) {
    return GatewayError::unreachable(std::move(error.message));
  });

  GatewayAnswer out;
  out.status = static_cast<std::uint16_t>(answer.status);
  // An absent or unreadable header leaves retry_after empty; error_from_answer then assumes 60
  // seconds for a 429.
  if (auto retry = answer.header("retry-after")) out.retry_after = parse_retry_after(*retry);
  out.body = std::move(answer.body);
  return out;
}

base::Result<GatewayAnswer, GatewayError> request(const Gateway& gateway, std::string_view method,
                                                  std::string_view path,
                                                  std::optional<std::string_view> token,
                                                  const std::optional<nlohmann::json>& body,
                                                  CallStop stop) {
  // The comparison is exact, so "post" in lower case is sent as a GET.
  return request(gateway, method == "POST" ? Method::Post : Method::Get, path, token, body, stop);
}

}  // namespace gateway
