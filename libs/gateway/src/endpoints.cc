/*
 * Turns each gateway endpoint into one typed call. A call builds its path or JSON body, sends it
 * through request(), maps any status it does not handle itself with error_from_answer(), and reads
 * the body into a record. What the answer says is then checked against what was asked, such as the
 * channel, the form of a code or the host of a download, before a caller gets it. TRY hands the
 * first failure straight back, so later steps can rely on the earlier ones.
 */
#include "gateway/endpoints.h"

#include "gateway/request.h"
#include "json/json.h"
#include "platform/text.h"

namespace gateway {
namespace {

constexpr const char* kNotTheJsonExpected = "not the JSON expected";
constexpr std::size_t kMaxTokenBytes = 4096;

// The reader's own description is dropped: it could quote the answer, and
// the answer may hold a token.
template <typename T>
GatewayResult<T> read_record(std::string_view body) {
  auto record = json::read<T>(body);
  if (!record) return base::fail(GatewayError::bad_answer(kNotTheJsonExpected));
  return std::move(record).value();
}

// Takes 1 to max_length ASCII letters, digits and hyphens: with a limit of 16, "AB-12" passes,
// while "AB 12", an empty text and 17 letters do not.
bool is_code_text(std::string_view text, std::size_t max_length) {
  if (text.empty() || text.size() > max_length) return false;
  for (char c : text) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

// These characters need no escaping in a query, which is why open_channel can append the name to
// its path as it is.
bool is_channel_name(std::string_view channel) {
  for (char c : channel) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return true;
}

GatewayResult<std::optional<url::Url>> check_manifest_address(
    const Gateway& gateway, const std::optional<std::string>& address) {
  // An absent address is not an error here; the caller decides whether it can do without. One that
  // is present must parse and pass is_download_address, so an answer cannot send the launcher to
  // any other host.
  if (!address) return std::optional<url::Url>();
  auto parsed = url::parse(*address);
  if (!parsed) return base::fail(GatewayError::bad_answer("a manifest address is not one"));
  if (!is_download_address(gateway.address(), *parsed, gateway.hosts())) {
    return base::fail(GatewayError::bad_answer("a manifest address is not a download host"));
  }
  return std::optional<url::Url>(std::move(parsed).value());
}

GatewayResult<ManifestLocation> open_channel(const Gateway& gateway, std::string_view channel,
                                             std::string_view token, CallStop stop) {
  // Checked before the path is built: a name such as "a&b=c" would otherwise add a second
  // parameter to the query.
  if (!is_channel_name(channel)) return base::fail(GatewayError::bad_answer("not a channel name"));
  const std::string path = "/api/client/manifest?channel=" + std::string(channel);
  auto answer = TRY(request(gateway, Method::Get, path, token, std::nullopt, stop));
  if (answer.status != 200) return base::fail(error_from_answer(answer));
  auto m = TRY(read_record<ManifestAnswer>(answer.body));

  auto manifest_url = TRY(check_manifest_address(gateway, m.manifest_url));
  auto signature_url = TRY(check_manifest_address(gateway, m.signature_url));
  // The manifest address is required and ends in the same error when absent. The signature address
  // may be absent and is then passed on as none.
  if (!m.channel || *m.channel != channel || !manifest_url) {
    return base::fail(GatewayError::bad_answer("the answer is for another channel"));
  }
  return ManifestLocation{std::move(*m.channel), std::move(*manifest_url), std::move(signature_url),
                          m.channels.value_or(ChannelList{})};
}

GatewayResult<Me> me(const Gateway& gateway, std::string_view token, CallStop stop) {
  auto answer = TRY(request(gateway, Method::Get, "/api/me", token, std::nullopt, stop));
  if (answer.status != 200) return base::fail(error_from_answer(answer));
  return read_record<Me>(answer.body);
}

GatewayResult<std::string> read_session(std::string_view body) {
  auto session = TRY(read_record<SessionAnswer>(body));
  // The size is counted in bytes, and exactly 4096 still passes. poll_pairing reads its token here
  // too, so both ways of signing in keep the same limits.
  if (session.token.empty() || session.token.size() > kMaxTokenBytes) {
    return base::fail(GatewayError::bad_answer("no session in the answer"));
  }
  return std::move(session.token);
}

GatewayResult<std::string> sign_in_with_password(const Gateway& gateway, std::string_view email,
                                                 std::string_view password, CallStop stop) {
  nlohmann::json body = nlohmann::json::object();
  // The email loses white space at its ends; the password is sent exactly as typed, since a space
  // may belong to it.
  body["email"] = std::string(platform::trim_white_space(email));
  body["password"] = std::string(password);
  auto answer = TRY(request(gateway, Method::Post, "/api/auth/password", std::nullopt, body, stop));
  // Must come before error_from_answer, which would report 401 as a refused session although no
  // session exists yet. For the same reason 404 is taken below as password sign-in being closed.
  if (answer.status == 400 || answer.status == 401) {
    return base::fail(GatewayError::wrong_password());
  }
  if (answer.status == 200) return read_session(answer.body);
  if (answer.status == 404) return base::fail(GatewayError::password_closed());
  return base::fail(error_from_answer(answer));
}

GatewayResult<void> logout(const Gateway& gateway, std::string_view token) {
  auto answer = TRY(request(gateway, Method::Post, "/api/auth/logout", token));
  // A 401 means the gateway no longer accepts the token, so the session is over either way and
  // signing out has succeeded.
  if (answer.status == 200 || answer.status == 401) return {};
  return base::fail(error_from_answer(answer));
}

GatewayResult<Started> start_pairing(const Gateway& gateway, std::string_view label,
                                     CallStop stop) {
  nlohmann::json body = nlohmann::json::object();
  body["label"] = std::string(label);
  auto answer = TRY(request(gateway, Method::Post, "/api/pair/start", std::nullopt, body, stop));
  if (answer.status != 200) return base::fail(error_from_answer(answer));
  auto started = TRY(read_record<Started>(answer.body));
  // The user code is checked for its form; the device code is passed on as received, for
  // poll_pairing to send back.
  if (!is_code_text(started.user_code, 16)) {
    return base::fail(GatewayError::bad_answer("the pairing code is not letters and digits"));
  }
  return started;
}

GatewayResult<PairingPoll> poll_pairing(const Gateway& gateway, std::string_view device_code,
                                        CallStop stop) {
  nlohmann::json body = nlohmann::json::object();
  body["device_code"] = std::string(device_code);
  auto answer = TRY(request(gateway, Method::Post, "/api/pair/poll", std::nullopt, body, stop));
  if (answer.status != 200) return base::fail(error_from_answer(answer));
  // The body is parsed loosely first because a token is expected only once the status is
  // "granted". Any other status, or a body that is not an object, leaves the poll in its initial
  // state and is not an error.
  auto value = json::parse(answer.body);
  if (!value) return base::fail(GatewayError::bad_answer(kNotTheJsonExpected));
  PairingPoll poll;
  if (value->is_object()) {
    auto status = value->find("status");
    if (status != value->end() && status->is_string()) {
      const auto& text = status->get_ref<const std::string&>();
      if (text == "pending") {
        poll.state = PairingState::Pending;
      } else if (text == "granted") {
        // The token is read before the state is set, and a bad token leaves through TRY, so a
        // Granted poll holds a token that passed read_session.
        poll.token = TRY(read_session(answer.body));
        poll.state = PairingState::Granted;
      }
    }
  }
  return poll;
}

GatewayResult<std::string> request_launch_code(const Gateway& gateway, std::string_view channel,
                                               std::string_view token, CallStop stop) {
  nlohmann::json body = nlohmann::json::object();
  body["channel"] = std::string(channel);
  auto answer = TRY(request(gateway, Method::Post, "/api/pair/launch", token, body, stop));
  if (answer.status != 200) return base::fail(error_from_answer(answer));
  auto launch = TRY(read_record<LaunchAnswer>(answer.body));
  // A code for another channel than the one asked for is refused before its form is looked at.
  if (launch.channel != channel) {
    return base::fail(GatewayError::bad_answer("the code is for another channel"));
  }
  if (!is_code_text(launch.launch_code, 64)) {
    return base::fail(GatewayError::bad_answer("the launch code is not letters and digits"));
  }
  return std::move(launch.launch_code);
}

GatewayResult<Pulse> pulse(const Gateway& gateway) {
  // The one GET here that sends no token, so it works without a session.
  auto answer = TRY(request(gateway, Method::Get, "/api/pulse"));
  if (answer.status != 200) return base::fail(error_from_answer(answer));
  return read_record<Pulse>(answer.body);
}

}  // namespace gateway
