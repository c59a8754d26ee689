#pragma once

// A gateway on 127.0.0.1 for tests and the demo: the launcher's HTTP API
// with a small model behind it (accounts with passwords, sessions, pairing
// codes granted after a number of polls, channel places per account, the
// world's pulse), and, per endpoint, a scripted answer that replaces the
// model for the error cases (401, 403 with its reasons, 429 with
// Retry-After, 5xx, a stall, a redirect, bodies that are not JSON or too
// large, records with repeated or unknown keys).

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "testserver/server.h"

namespace fakegateway {

inline constexpr const char* kPasswordPath = "/api/auth/password";
inline constexpr const char* kLogoutPath = "/api/auth/logout";
inline constexpr const char* kMePath = "/api/me";
inline constexpr const char* kPairStartPath = "/api/pair/start";
inline constexpr const char* kPairPollPath = "/api/pair/poll";
inline constexpr const char* kLaunchPath = "/api/pair/launch";
inline constexpr const char* kManifestPath = "/api/client/manifest";
inline constexpr const char* kPulsePath = "/api/pulse";
// The developers' pairing page as this gateway plays it: a GET with the
// query "code=" and a user code shows the code with a button to confirm it,
// and the button's POST (the form field, or the query, "code=") confirms
// that pairing, as a player would in the browser.
inline constexpr const char* kPairPagePath = "/pair";

struct Account {
  std::string account;  // the gateway's name for it
  std::string email;
  std::string password;
  std::optional<std::string> display_name;
  std::optional<std::uint64_t> house;
  bool email_verified = true;
  // Every channel the gateway knows, with whether this account may use it.
  std::map<std::string, bool> channels = {{"pre-alpha", true}, {"test", true}, {"dev", false}};
};

struct Options {
  // Where manifest addresses point: "{base}/client/{channel}/manifest.json".
  // Empty: this gateway's own address.
  std::string download_base;
  // Whether manifest answers name the signature address.
  bool name_signatures = true;
  // Polls answered "pending" before a pairing is granted.
  int polls_before_grant = 2;
  // Instead: polls answer "pending" until the pairing page confirmed the
  // code.
  bool grant_when_confirmed = false;
  // The account a confirmed pairing signs in; empty: the first account.
  std::string pairing_account;
  std::uint64_t pairing_expires_in = 600;
  // Whether /api/auth/password is open.
  bool password_sign_in = true;
  // The body of /api/pulse.
  std::string pulse_body =
      R"({"world":"Quennith","date":{"year":3,"day":41},"living_houses":12,)"
      R"("throne":"House Varn","latest":"The river ford has fallen","status":"running",)"
      R"("next_maintenance":"2026-12-31T23:30:00Z"})";
  testserver::Options server;
};

class FakeGateway {
 public:
  explicit FakeGateway(Options options = {});
  ~FakeGateway();
  FakeGateway(const FakeGateway&) = delete;
  FakeGateway& operator=(const FakeGateway&) = delete;

  // "http://127.0.0.1:PORT", a local gateway address.
  std::string address() const;
  std::uint16_t port() const;

  void add_account(Account account);
  // A session for the account as a sign-in would give it.
  std::string issue_session(const std::string& account);
  // Ends every session of the account, as a logout elsewhere would.
  void end_sessions(const std::string& account);
  bool session_valid(const std::string& token) const;
  void set_channel(const std::string& account, const std::string& channel, bool open);
  void set_email_verified(const std::string& account, bool verified);
  void set_pulse(std::string body);
  void set_password_sign_in(bool open);

  // A fixed answer for every request of `path` in place of the model, until
  // cleared. The path is one of the k...Path constants.
  void script(const std::string& path, testserver::Script script);
  void clear_script(const std::string& path);

  // As the server's hold: requests of `path` wait until released, then get
  // the model's answer.
  void hold(const std::string& path);
  void release(const std::string& path);
  void let_new_through(const std::string& path);
  // Waits until `count` requests of `path` have come to the hold since
  // hold(path); false when they have not within a minute.
  bool wait_until_held(const std::string& path, std::size_t count = 1);

  std::size_t requests(const std::string& path) const;
  std::vector<testserver::Seen> seen(const std::string& path) const;
  std::optional<testserver::Seen> last(const std::string& path) const;

  testserver::Server& server();

 private:
  struct Model;
  std::unique_ptr<Model> model_;
  std::unique_ptr<testserver::Server> server_;
};

}  // namespace fakegateway
