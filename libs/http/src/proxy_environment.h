#pragma once

#include <functional>

#include "http/agent.h"

namespace http::detail {

using EnvironmentLookup = std::function<const char*(const char* name)>;

// The proxy the environment names. We decide this ourselves instead of
// letting libcurl read the variables: libcurl ignores HTTP_PROXY in upper
// case and would read them per request, after the agent was made.
ProxyChoice proxy_from_environment(const EnvironmentLookup& lookup);

}  // namespace http::detail
