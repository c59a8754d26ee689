/*
 * Sorts libcurl's many result codes into the few error kinds callers act on, and pairs the kind
 * with a readable message. It is meant for failures: CURLE_OK has no case of its own and would
 * come out as Internal.
 */
#include "curl_error.h"

#include <string>

namespace http::detail {
namespace {

ErrorKind kind_of(CURLcode code) {
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return ErrorKind::BadRequest;
    // A proxy whose name does not resolve counts as a proxy failure, apart from the server's own
    // name below.
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_PROXY:
      return ErrorKind::ProxyFailed;
    case CURLE_COULDNT_RESOLVE_HOST:
      return ErrorKind::ResolveFailed;
    case CURLE_COULDNT_CONNECT:
      return ErrorKind::ConnectFailed;
    case CURLE_OPERATION_TIMEDOUT:
      return ErrorKind::TimedOut;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    // A certificate file that cannot be loaded lands here too, before any peer has been judged.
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
      return ErrorKind::TlsFailed;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
      return ErrorKind::ConnectionLost;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
    case CURLE_QUIC_CONNECT_ERROR:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_UNKNOWN_OPTION:
      return ErrorKind::Protocol;
    // Out of memory ends here, and so do a callback's abort and a refused write.
    default:
      return ErrorKind::Internal;
  }
}

}  // namespace

Error error_from_curl(CURLcode code, const char* detail) {
  Error error;
  error.kind = kind_of(code);
  // libcurl only times the connection itself; every other limit is ours.
  if (error.kind == ErrorKind::TimedOut) error.timeout = TimeoutKind::Connect;
  // The buffer may be null or empty, as libcurl does not fill it for every failure; the code's
  // generic text then stands in.
  error.message = detail != nullptr && detail[0] != '\0' ? detail : curl_easy_strerror(code);
  while (!error.message.empty() && error.message.back() == '\n') error.message.pop_back();
  return error;
}

}  // namespace http::detail
