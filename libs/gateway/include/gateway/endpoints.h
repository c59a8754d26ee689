#pragma once

// The gateway's API as the launcher uses it: one blocking request per call,
// the endpoint's own status handling, then the answer record read strictly
// and checked before anything believes it. Every failure is a GatewayError;
// nothing is retried, logged or kept between calls. A call given a stop
// ends, Unreachable, within moments of the stop being raised.

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "gateway/error.h"
#include "gateway/gateway.h"
#include "gateway/records.h"

namespace gateway {

template <typename T>
using GatewayResult = base::Result<T, GatewayError>;

// GET /api/client/manifest?channel={channel} with the session: where the
// channel's manifest lies and which channels the account may use. A channel
// name other than lower-case letters, digits and "-" is refused unsent.
GatewayResult<ManifestLocation> open_channel(const Gateway& gateway, std::string_view channel,
                                             std::string_view token, CallStop stop = nullptr);

// GET /api/me with the session: success proves the session is valid.
GatewayResult<Me> me(const Gateway& gateway, std::string_view token, CallStop stop = nullptr);

// POST /api/auth/password: the session token on success. The e-mail is sent
// trimmed of white space, the password unchanged.
GatewayResult<std::string> sign_in_with_password(const Gateway& gateway, std::string_view email,
                                                 std::string_view password,
                                                 CallStop stop = nullptr);

// POST /api/auth/logout with the session: ends every session of the
// account. A session the gateway no longer knows counts as ended.
GatewayResult<void> logout(const Gateway& gateway, std::string_view token);

// POST /api/pair/start: a pairing code for a sign-in through the browser.
GatewayResult<Started> start_pairing(const Gateway& gateway, std::string_view label,
                                     CallStop stop = nullptr);

// POST /api/pair/poll: whether the player confirmed the code.
GatewayResult<PairingPoll> poll_pairing(const Gateway& gateway, std::string_view device_code,
                                        CallStop stop = nullptr);

// POST /api/pair/launch with the session: a launch code for the game
// client, safe to pass unquoted on its command line.
GatewayResult<std::string> request_launch_code(const Gateway& gateway, std::string_view channel,
                                               std::string_view token, CallStop stop = nullptr);

// GET /api/pulse without a session: the state of the world.
GatewayResult<Pulse> pulse(const Gateway& gateway);

// Reads a session answer: a token of 1 to 4,096 bytes.
GatewayResult<std::string> read_session(std::string_view body);

// A manifest or signature address the gateway handed out: none stays none;
// otherwise it must be an absolute address on a download host of this
// gateway.
GatewayResult<std::optional<url::Url>> check_manifest_address(
    const Gateway& gateway, const std::optional<std::string>& address);

// The channel rule of open_channel: lower-case ASCII letters, digits, "-".
bool is_channel_name(std::string_view channel);

}  // namespace gateway
