/*
 * Gives the error enums fixed lower-case names for logs and tests. The views point at string
 * literals, so they stay valid for good and need no copy.
 */
#include "http/error.h"

namespace http {

std::string_view kind_name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::BadRequest:
      return "bad_request";
    case ErrorKind::RefusedHeader:
      return "refused_header";
    case ErrorKind::ResolveFailed:
      return "resolve_failed";
    case ErrorKind::ConnectFailed:
      return "connect_failed";
    case ErrorKind::ProxyFailed:
      return "proxy_failed";
    case ErrorKind::TlsFailed:
      return "tls_failed";
    case ErrorKind::TimedOut:
      return "timed_out";
    case ErrorKind::Cancelled:
      return "cancelled";
    case ErrorKind::TooLarge:
      return "too_large";
    case ErrorKind::ConnectionLost:
      return "connection_lost";
    case ErrorKind::Protocol:
      return "protocol";
    case ErrorKind::Internal:
      return "internal";
  }
  // The switch has no default, so a compiler can warn when a new kind lacks a name; a value
  // outside the enum still gets an answer here.
  return "internal";
}

std::string_view timeout_name(TimeoutKind kind) {
  switch (kind) {
    case TimeoutKind::None:
      return "none";
    case TimeoutKind::Connect:
      return "connect";
    case TimeoutKind::Head:
      return "head";
    case TimeoutKind::Body:
      return "body";
    case TimeoutKind::Total:
      return "total";
    case TimeoutKind::Silent:
      return "silent";
  }
  // Reached only by a value outside the enum, as every listed limit returns above.
  return "none";
}

}  // namespace http
