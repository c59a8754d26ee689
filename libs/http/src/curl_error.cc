#include "curl_error.h"

#include <string>

namespace http::detail {
namespace {

ErrorKind kind_of(CURLcode code) {
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return ErrorKind::bad_request;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_PROXY:
      return ErrorKind::proxy_failed;
    case CURLE_COULDNT_RESOLVE_HOST:
      return ErrorKind::resolve_failed;
    case CURLE_COULDNT_CONNECT:
      return ErrorKind::connect_failed;
    case CURLE_OPERATION_TIMEDOUT:
      return ErrorKind::timed_out;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_CLIENTCERT:
      return ErrorKind::tls_failed;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
      return ErrorKind::connection_lost;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
    case CURLE_QUIC_CONNECT_ERROR:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_UNKNOWN_OPTION:
      return ErrorKind::protocol;
    default:
      return ErrorKind::internal;
  }
}

}  // namespace

Error error_from_curl(CURLcode code, const char* detail) {
  Error error;
  error.kind = kind_of(code);
  // libcurl only times the connection itself; every other limit is ours.
  if (error.kind == ErrorKind::timed_out) error.timeout = TimeoutKind::connect;
  error.message = detail != nullptr && detail[0] != '\0' ? detail : curl_easy_strerror(code);
  while (!error.message.empty() && error.message.back() == '\n') error.message.pop_back();
  return error;
}

}  // namespace http::detail
