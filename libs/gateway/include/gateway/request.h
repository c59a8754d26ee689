#pragma once

// One request to the gateway with an optional JSON body; apart from
// gateway.h so that only the code that sends JSON reads the JSON library.

#include <optional>
#include <string_view>

#include "base/result.h"
#include "gateway/error.h"
#include "gateway/gateway.h"
#include "json/value.h"

namespace gateway {

enum class Method { Get, Post };

// One request to the gateway: `path` (absolute, may carry a query) resolved
// against the gateway's address; "Authorization: Bearer {token}" when a
// token is given; a POST carries `body` (or "{}") as compact JSON with its
// members in ascending order. A token that cannot stand in a header (a
// control character other than tab) is refused before anything is sent.
// A raised `stop` ends the exchange at once, whatever the server does.
base::Result<GatewayAnswer, GatewayError> request(
    const Gateway& gateway, Method method, std::string_view path,
    std::optional<std::string_view> token = std::nullopt,
    const std::optional<nlohmann::json>& body = std::nullopt, CallStop stop = nullptr);

// The same with the method as text: "POST" is a POST, anything else a GET.
base::Result<GatewayAnswer, GatewayError> request(
    const Gateway& gateway, std::string_view method, std::string_view path,
    std::optional<std::string_view> token = std::nullopt,
    const std::optional<nlohmann::json>& body = std::nullopt, CallStop stop = nullptr);

}  // namespace gateway
