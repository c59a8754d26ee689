#pragma once

#include <curl/curl.h>

#include "http/error.h"

namespace http::detail {

// libcurl's result as our error; `detail` is libcurl's error buffer, which
// names the failure more precisely than the code's generic text.
Error error_from_curl(CURLcode code, const char* detail);

}  // namespace http::detail
