#pragma once

// What went wrong with a transfer, as a value. An HTTP status is never an
// error: every status that arrives comes back as an Answer.

#include <string>
#include <string_view>

namespace http {

enum class ErrorKind {
  bad_request,      // the URL or method cannot be sent (not http/https, control bytes)
  refused_header,   // a header name or value would break the request's framing
  resolve_failed,   // the host name did not resolve
  connect_failed,   // no connection to the server (refused, unreachable)
  proxy_failed,     // the proxy refused or broke the connection
  tls_failed,       // handshake or certificate verification failed
  timed_out,        // one of the time-outs below ran out; see Error::timeout
  cancelled,        // the caller's cancel flag was set
  too_large,        // the body is over the cap asked for
  connection_lost,  // the connection broke or closed before the body ended
  protocol,         // the server's answer is not HTTP as it must be
  internal,         // the client itself failed (out of memory, libcurl set-up)
};

// Which limit ran out, for ErrorKind::timed_out.
enum class TimeoutKind {
  none,
  connect,  // establishing the connection
  head,     // the answer's status line and headers after the request went out
  body,     // the whole body after the head
  total,    // the whole exchange
  silent,   // no byte arrived for the silent-connection limit
};

struct Error {
  ErrorKind kind = ErrorKind::internal;
  TimeoutKind timeout = TimeoutKind::none;
  // A lower-case sentence for logs; never holds a header value.
  std::string message{};
};

// "timed_out", "cancelled", ...: for logs and test output.
std::string_view kind_name(ErrorKind kind);
std::string_view timeout_name(TimeoutKind kind);

}  // namespace http
