#pragma once

#include "base/result.h"
#include "http/error.h"
#include "http/request.h"

namespace http::detail {

// Refuses, before anything is sent, a request whose method, address or
// headers could change the framing of what goes on the wire: a session token
// with a line break must never become a second header.
base::Result<void, Error> check_request(const Request& request);

}  // namespace http::detail
