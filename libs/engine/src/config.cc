/*
 * True only for plain http, not https, to one of three exact loopback hosts.
 */
#include "engine/config.h"

namespace engine {

bool is_plain_local_base(const url::Url& base) {
  if (base.scheme() != "http") return false;
  const std::string host = base.hostname();
  return host == "localhost" || host == "127.0.0.1" || host == "[::1]";
}

}  // namespace engine
