#include "http/error.h"

namespace http {

std::string_view kind_name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::bad_request:
      return "bad_request";
    case ErrorKind::refused_header:
      return "refused_header";
    case ErrorKind::resolve_failed:
      return "resolve_failed";
    case ErrorKind::connect_failed:
      return "connect_failed";
    case ErrorKind::proxy_failed:
      return "proxy_failed";
    case ErrorKind::tls_failed:
      return "tls_failed";
    case ErrorKind::timed_out:
      return "timed_out";
    case ErrorKind::cancelled:
      return "cancelled";
    case ErrorKind::too_large:
      return "too_large";
    case ErrorKind::connection_lost:
      return "connection_lost";
    case ErrorKind::protocol:
      return "protocol";
    case ErrorKind::internal:
      return "internal";
  }
  return "internal";
}

std::string_view timeout_name(TimeoutKind kind) {
  switch (kind) {
    case TimeoutKind::none:
      return "none";
    case TimeoutKind::connect:
      return "connect";
    case TimeoutKind::head:
      return "head";
    case TimeoutKind::body:
      return "body";
    case TimeoutKind::total:
      return "total";
    case TimeoutKind::silent:
      return "silent";
  }
  return "none";
}

}  // namespace http
