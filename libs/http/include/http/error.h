#pragma once

// What went wrong with a transfer, as a value. An HTTP status is never an
// error: every status that arrives comes back as an Answer.

#include <string>
#include <string_view>

namespace http {

enum class ErrorKind {
  BadRequest,      // the URL or method cannot be sent (not http/https, control bytes)
  RefusedHeader,   // a header name or value would break the request's framing
  ResolveFailed,   // the host name did not resolve
  ConnectFailed,   // no connection to the server (refused, unreachable)
  ProxyFailed,     // the proxy refused or broke the connection
  TlsFailed,       // handshake or certificate verification failed
  TimedOut,        // one of the time-outs below ran out; see Error::timeout
  Cancelled,       // the caller's cancel flag was set
  TooLarge,        // the body is over the cap asked for
  ConnectionLost,  // the connection broke or closed before the body ended
  Protocol,        // the server's answer is not HTTP as it must be
  Internal,        // the client itself failed (out of memory, libcurl set-up)
};

// Which limit ran out, for ErrorKind::TimedOut.
enum class TimeoutKind {
  None,
  Connect,  // establishing the connection
  Head,     // the answer's status line and headers after the request went out
  Body,     // the whole body after the head
  Total,    // the whole exchange
  Silent,   // no byte arrived for the silent-connection limit
};

struct Error {
  ErrorKind kind = ErrorKind::Internal;
  TimeoutKind timeout = TimeoutKind::None;
  // A lower-case sentence for logs; never holds a header value.
  std::string message{};
};

// "timed_out", "cancelled", ...: for logs and test output.
std::string_view kind_name(ErrorKind kind);
std::string_view timeout_name(TimeoutKind kind);

}  // namespace http
