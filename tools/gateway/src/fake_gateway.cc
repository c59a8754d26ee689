/*
 * Plays the launcher's gateway from memory. The constructor registers a handler per path on a
 * testserver::Server; each passes its request to Model::answer, which locks the model, prefers a
 * scripted answer and otherwise picks a member function by path and method. A password sign-in or
 * a granted pairing stores a token in the sessions map, and the account, launch, manifest and
 * logout requests find their account through that token. The setters take the same mutex, so a
 * test may change the model while requests are served.
 */
#include "fakegateway/fake_gateway.h"

#include <mutex>
#include <nlohmann/json.hpp>

namespace fakegateway {
namespace {

using testserver::Script;
using testserver::Seen;

Script json_answer(int status, const nlohmann::json& body) {
  Script s;
  s.status = status;
  s.headers = {{"Content-Type", "application/json"}};
  s.body = body.dump();
  return s;
}

Script status_answer(int status, const std::string& text) {
  return json_answer(status, {{"status", text}});
}

// Malformed JSON does not throw: it gives a discarded value, which text_member then treats like
// any other non-object.
nlohmann::json body_of(const Seen& request) {
  return nlohmann::json::parse(request.body, nullptr, /*allow_exceptions=*/false);
}

// A missing member, one that is not a string and an empty string all give "", so callers cannot
// tell them apart.
std::string text_member(const nlohmann::json& body, const char* name) {
  if (!body.is_object()) return {};
  auto it = body.find(name);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::optional<std::string> bearer_of(const Seen& request) {
  auto header = request.header("Authorization");
  constexpr std::string_view kPrefix = "Bearer ";
  // The prefix is matched with its case and its space: "bearer x" counts as no token at all.
  if (!header || !std::string_view(*header).starts_with(kPrefix)) return std::nullopt;
  return header->substr(kPrefix.size());
}

// Returns the first value for the name, without percent-decoding. In "a=1&code=QN-1001" the first
// pass reads "a=1" and moves start to 4, the second returns "QN-1001". After the last pair start
// becomes size + 1, which ends the loop. Also reads form bodies, which have the same shape.
std::string query_value(const std::string& query, const std::string& name) {
  std::size_t start = 0;
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    const std::string pair = query.substr(start, end - start);
    if (pair.starts_with(name + "=")) return pair.substr(name.size() + 1);
    start = end + 1;
  }
  return {};
}

constexpr const char* kConfirmed =
    "<p>Confirmed. The launcher signs in by itself within a few seconds; this page may be "
    "closed.</p>\n";
constexpr const char* kUnknownCode =
    "<p>This code is not known here, or it has run out. Start the sign-in again in the "
    "launcher.</p>\n";

// The world's stand-in for the developers' pairing page: plain HTML with
// no script, which a person reads and answers in any browser.
Script pair_page_answer(int status, const std::string& body) {
  Script s;
  s.status = status;
  // The policy blocks scripts and outside resources; 'unsafe-inline' is needed for the style block
  // below, and form-action 'self' lets the confirm form post back here. no-store keeps a browser
  // from showing an outdated state of the pairing.
  s.headers = {{"Content-Type", "text/html; charset=utf-8"},
               {"Content-Security-Policy",
                "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'"},
               {"Cache-Control", "no-store"}};
  // The body goes in as markup without escaping, so callers must pass finished HTML.
  s.body =
      "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<title>Quennith: sign in the launcher</title>\n<style>\n"
      "body { font: 16px/1.5 system-ui, sans-serif; background: #07080d; color: #e8e6df; "
      "max-width: 30em; margin: 4em auto; padding: 0 1em; }\n"
      "h1 { font: normal 26px Georgia, serif; color: #e6c36a; }\n"
      ".code { font: 600 34px monospace; letter-spacing: 0.18em; color: #e6c36a; }\n"
      "button { font: inherit; font-weight: 600; padding: 8px 24px; border: none; "
      "border-radius: 6px; background: #d4af37; color: #1a1405; cursor: pointer; }\n"
      "</style>\n</head>\n<body>\n<h1>Sign in the Quennith launcher</h1>\n" +
      body + "</body>\n</html>\n";
  return s;
}

}  // namespace

// The state behind the answers. Apart from answer, its functions expect the caller to hold the
// mutex already; std::mutex is not recursive, so locking again inside them would be an error.
// Pointers they return point into the containers and must not be kept once the lock is released.
struct FakeGateway::Model {
  // One sign-in by code. It stays in the map after its end, marked by ended, so a later poll still
  // finds it and is told "expired".
  struct Pairing {
    std::string device_code;
    // Counts the polls answered "pending", not the final one.
    int polls = 0;
    bool ended = false;
    std::string user_code;
    bool confirmed = false;
  };

  Options options;
  std::string address;
  mutable std::mutex mutex;
  std::vector<Account> accounts;
  std::map<std::string, std::string> sessions;  // token -> account
  std::map<std::string, Pairing> pairings;      // device code -> pairing
  // By path; an entry here replaces the model's answer.
  std::map<std::string, Script> scripts;
  // Shared by session tokens, pairings and launch codes, so a number used for one is not used for
  // another.
  std::uint64_t counter = 0;

  // The first account with the name wins. Adding an account can move the vector's elements and so
  // invalidate the pointer.
  Account* find_account(const std::string& name) {
    for (auto& a : accounts) {
      if (a.account == name) return &a;
    }
    return nullptr;
  }

  // The map keeps the account name as given; only the token text is altered: for "a b" the first
  // token is "qn-session-1-a_b". The counter keeps tokens apart even when two names look the same
  // after the replacement. Whether the account exists is not checked here.
  std::string new_token(const std::string& account) {
    ++counter;
    std::string token = "qn-session-" + std::to_string(counter) + "-" + account;
    for (char& c : token) {
      if (c == '@' || c == ' ') c = '_';
    }
    sessions[token] = account;
    return token;
  }

  // Null when the header is missing, the token is unknown, or the token's account is not in the
  // model; the callers answer all three with 401.
  Account* session_account(const Seen& request) {
    auto token = bearer_of(request);
    if (!token) return nullptr;
    auto it = sessions.find(*token);
    return it == sessions.end() ? nullptr : find_account(it->second);
  }

  static nlohmann::json channel_list(const Account& account) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& [channel, open] : account.channels) {
      list.push_back({{"channel", channel}, {"open", open}});
    }
    return list;
  }

  // 403 with the reason and the account's channels, or none when the
  // account may use the channel.
  static std::optional<Script> refuse_channel(const Account& account, const std::string& channel) {
    // A channel the account does not list counts as closed, and so does the empty name that a
    // request without a channel gives.
    auto it = account.channels.find(channel);
    const bool open = it != account.channels.end() && it->second;
    if (open && account.email_verified) return std::nullopt;
    // An unverified address comes first: the reason is "needs_email" even if the channel is closed
    // as well.
    nlohmann::json body = {{"status", account.email_verified ? "no_access" : "needs_email"},
                           {"channels", channel_list(account)}};
    return json_answer(403, body);
  }

  Script password(const Seen& request) {
    // Checked before the body is read, so a closed sign-in gives 404 for a malformed request too.
    if (!options.password_sign_in) return status_answer(404, "closed");
    const auto body = body_of(request);
    const std::string email = text_member(body, "email");
    const std::string pass = text_member(body, "password");
    if (email.empty() || pass.empty()) return status_answer(400, "bad_request");
    for (const auto& a : accounts) {
      if (a.email == email && a.password == pass) {
        // Each sign-in adds a token; earlier sessions of the account stay valid.
        return json_answer(200, {{"token", new_token(a.account)}});
      }
    }
    return status_answer(401, "wrong_password");
  }

  Script logout(const Seen& request) {
    Account* account = session_account(request);
    if (!account) return status_answer(401, "unknown_session");
    // Ends all sessions of the account, not just the one that asked. erase returns the next
    // iterator, since the erased one may not be advanced. The account pointer leads into accounts,
    // so it outlives the erased session.
    for (auto it = sessions.begin(); it != sessions.end();) {
      it = it->second == account->account ? sessions.erase(it) : std::next(it);
    }
    return json_answer(200, nlohmann::json::object());
  }

  Script me(const Seen& request) {
    Account* account = session_account(request);
    if (!account) return status_answer(401, "unknown_session");
    nlohmann::json body = {{"account", account->account}};
    // Absent values are sent as null, so the members are present in each answer.
    body["email"] = account->email.empty() ? nlohmann::json() : nlohmann::json(account->email);
    body["display_name"] =
        account->display_name ? nlohmann::json(*account->display_name) : nlohmann::json();
    body["house"] = account->house ? nlohmann::json(*account->house) : nlohmann::json();
    return json_answer(200, body);
  }

  Script pair_start(const Seen&) {
    ++counter;
    // Always four digits, 1000 to 9999: counter 1 gives QN-1001, counter 8999 gives QN-9999 and
    // counter 9000 gives QN-1000. The device code uses the full counter and so does not wrap with
    // it.
    const std::string user_code = "QN-" + std::to_string(1000 + counter % 9000);
    const std::string device_code = "device-" + std::to_string(counter);
    pairings[device_code] = Pairing{device_code, 0, false, user_code, false};
    // expires_in is only reported to the launcher; no clock in the model ends a pairing.
    return json_answer(200, {{"user_code", user_code},
                             {"device_code", device_code},
                             {"expires_in", options.pairing_expires_in}});
  }

  Script pair_poll(const Seen& request) {
    const std::string device_code = text_member(body_of(request), "device_code");
    auto it = pairings.find(device_code);
    // The poll's outcome is in the body's status; the HTTP status is 200 for each of them.
    if (it == pairings.end() || it->second.ended) return status_answer(200, "expired");
    Pairing& pairing = it->second;
    // Two modes: with grant_when_confirmed the number of polls does not matter; otherwise
    // polls_before_grant = 2 answers the first two polls with "pending" and settles on the third.
    if (options.grant_when_confirmed ? !pairing.confirmed
                                     : pairing.polls < options.polls_before_grant) {
      ++pairing.polls;
      return status_answer(200, "pending");
    }
    // Set before the account is looked up, so "granted" or "denied" is given once and the next
    // poll gets "expired".
    pairing.ended = true;
    std::string name = options.pairing_account;
    // With no account at all the name stays empty, nothing is found and the pairing is denied.
    if (name.empty() && !accounts.empty()) name = accounts.front().account;
    if (!find_account(name)) return status_answer(200, "denied");
    return json_answer(200, {{"status", "granted"}, {"token", new_token(name)}});
  }

  Script launch(const Seen& request) {
    Account* account = session_account(request);
    if (!account) return status_answer(401, "unknown_session");
    const std::string channel = text_member(body_of(request), "channel");
    if (auto refusal = refuse_channel(*account, channel)) return *refusal;
    // Reached after the channel check, so a refused launch uses up no number. The code is not
    // stored.
    ++counter;
    return json_answer(200,
                       {{"launch_code", "LC-" + std::to_string(counter)}, {"channel", channel}});
  }

  Script manifest(const Seen& request) {
    Account* account = session_account(request);
    if (!account) return status_answer(401, "unknown_session");
    const std::string channel = query_value(request.query, "channel");
    // Must come before the address is built: past this check the channel is a name from the
    // account's own list, not free text from the query.
    if (auto refusal = refuse_channel(*account, channel)) return *refusal;
    const std::string base = options.download_base.empty() ? address : options.download_base;
    // For channel "test" this ends in /client/test/manifest.json, and the signature address adds
    // ".sig" to it.
    const std::string manifest_url = base + "/client/" + channel + "/manifest.json";
    nlohmann::json body = {
        {"channel", channel}, {"manifest_url", manifest_url}, {"channels", channel_list(*account)}};
    if (options.name_signatures) body["signature_url"] = manifest_url + ".sig";
    return json_answer(200, body);
  }

  // Searches by user code, the one a person sees, while the map is keyed by device code, hence the
  // loop. Ended pairings are skipped, so their page turns into the 404 one.
  Pairing* live_pairing(const std::string& code) {
    if (code.empty()) return nullptr;
    for (auto& [device_code, pairing] : pairings) {
      if (!pairing.ended && pairing.user_code == code) return &pairing;
    }
    return nullptr;
  }

  // GET shows the code and asks the person to confirm it; only the form's
  // POST confirms, so a browser opening the page grants nothing by itself.
  Script pair_page(const Seen& request) {
    const std::string code = query_value(request.query, "code");
    Pairing* pairing = live_pairing(code);
    if (!pairing) return pair_page_answer(404, kUnknownCode);
    // A reload after confirming shows the result instead of the button, until a poll ends the
    // pairing.
    if (pairing->confirmed) return pair_page_answer(200, kConfirmed);
    // The code is one this gateway made (letters, digits and '-'), so it
    // goes into the page as it is.
    return pair_page_answer(
        200, "<p>Does the launcher show this code?</p>\n<p class=\"code\">" + pairing->user_code +
                 "</p>\n<form method=\"post\" action=\"" + std::string(kPairPagePath) +
                 "\">\n<input type=\"hidden\" name=\"code\" value=\"" + pairing->user_code +
                 "\">\n<button type=\"submit\">Confirm</button>\n</form>\n"
                 "<p>Confirm only a code your own launcher shows.</p>\n");
  }

  Script pair_confirm(const Seen& request) {
    // The form field wins over the query. Reading it undecoded works because form encoding leaves
    // letters, digits and '-' as they are.
    std::string code = query_value(request.body, "code");
    if (code.empty()) code = query_value(request.query, "code");
    Pairing* pairing = live_pairing(code);
    if (!pairing) return pair_page_answer(404, kUnknownCode);
    // Only marks the pairing; the token is made by the next pair_poll. Confirming twice changes
    // nothing.
    pairing->confirmed = true;
    return pair_page_answer(200, kConfirmed);
  }

  // Needs no session. The body is sent as set, without parsing, so a test may also put broken JSON
  // there.
  Script pulse(const Seen&) {
    Script s;
    s.headers = {{"Content-Type", "application/json"}};
    s.body = options.pulse_body;
    return s;
  }

  Script answer(const std::string& path, const Seen& request) {
    // Held until the answer is built, so a request sees the model either before or after a
    // setter's change, never halfway.
    std::lock_guard lock(mutex);
    // Looked up before the method is checked, so a script answers any method and leaves the model
    // untouched: a scripted logout ends no session.
    if (auto it = scripts.find(path); it != scripts.end()) return it->second;
    if (path == kPasswordPath && request.method == "POST") return password(request);
    if (path == kLogoutPath && request.method == "POST") return logout(request);
    if (path == kMePath && request.method == "GET") return me(request);
    if (path == kPairStartPath && request.method == "POST") return pair_start(request);
    if (path == kPairPollPath && request.method == "POST") return pair_poll(request);
    if (path == kLaunchPath && request.method == "POST") return launch(request);
    if (path == kManifestPath && request.method == "GET") return manifest(request);
    if (path == kPulsePath && request.method == "GET") return pulse(request);
    if (path == kPairPagePath && request.method == "GET") return pair_page(request);
    if (path == kPairPagePath && request.method == "POST") return pair_confirm(request);
    // A registered path asked with the wrong method ends here.
    return status_answer(405, "method_not_allowed");
  }
};

FakeGateway::FakeGateway(Options options)
    : model_(std::make_unique<Model>()),
      server_(std::make_unique<testserver::Server>(options.server)) {
  // The move has to wait until the server is built from options.server above. Options and address
  // are written without the lock, so both must be in place before the first route is registered
  // and requests can reach the model.
  model_->options = std::move(options);
  model_->address = server_->base();
  for (const char* path : {kPasswordPath, kLogoutPath, kMePath, kPairStartPath, kPairPollPath,
                           kLaunchPath, kManifestPath, kPulsePath, kPairPagePath}) {
    const std::string route = path;
    Model* model = model_.get();
    // The handler captures a copy of the path and a plain pointer to the model, so the model must
    // outlive the server.
    server_->handle(route,
                    [model, route](const Seen& request) { return model->answer(route, request); });
  }
}

// The server goes first: its handlers use the model.
FakeGateway::~FakeGateway() {
  // The destructor is defined in this file because unique_ptr needs the complete Model to delete
  // it.
  server_.reset();
}

void FakeGateway::hold(const std::string& path) {
  server_->hold(path);
}
void FakeGateway::release(const std::string& path) {
  server_->release(path);
}
void FakeGateway::let_new_through(const std::string& path) {
  server_->let_new_through(path);
}

// Runs without the model's mutex: it can block for long, and holding the lock meanwhile would stop
// answer for all paths.
bool FakeGateway::wait_until_held(const std::string& path, std::size_t count) {
  return server_->wait_until_held(path, count);
}

std::string FakeGateway::address() const {
  return server_->base();
}
std::uint16_t FakeGateway::port() const {
  return server_->port();
}

void FakeGateway::add_account(Account account) {
  std::lock_guard lock(model_->mutex);
  model_->accounts.push_back(std::move(account));
}

// Accepts a name with no account: session_valid then reports the token as valid, but requests with
// it get 401 until such an account is added.
std::string FakeGateway::issue_session(const std::string& account) {
  std::lock_guard lock(model_->mutex);
  return model_->new_token(account);
}

// The same sweep as logout, by name and without a token; a name with no sessions changes nothing.
void FakeGateway::end_sessions(const std::string& account) {
  std::lock_guard lock(model_->mutex);
  auto& sessions = model_->sessions;
  for (auto it = sessions.begin(); it != sessions.end();) {
    it = it->second == account ? sessions.erase(it) : std::next(it);
  }
}

// Looks at the token alone, not at whether its account exists.
bool FakeGateway::session_valid(const std::string& token) const {
  std::lock_guard lock(model_->mutex);
  return model_->sessions.count(token) != 0;
}

void FakeGateway::set_channel(const std::string& account, const std::string& channel, bool open) {
  std::lock_guard lock(model_->mutex);
  // An unknown account is passed over silently; a channel not yet listed is added.
  if (Account* a = model_->find_account(account)) a->channels[channel] = open;
}

void FakeGateway::set_email_verified(const std::string& account, bool verified) {
  std::lock_guard lock(model_->mutex);
  if (Account* a = model_->find_account(account)) a->email_verified = verified;
}

void FakeGateway::set_pulse(std::string body) {
  std::lock_guard lock(model_->mutex);
  model_->options.pulse_body = std::move(body);
}

void FakeGateway::set_password_sign_in(bool open) {
  std::lock_guard lock(model_->mutex);
  model_->options.password_sign_in = open;
}

// Replaces an earlier script for the path. One stored under a path without a route is never looked
// up.
void FakeGateway::script(const std::string& path, testserver::Script script) {
  std::lock_guard lock(model_->mutex);
  model_->scripts[path] = std::move(script);
}

// Does nothing when the path has no script. The model's state is as it was before the script,
// apart from changes made through the setters or other paths.
void FakeGateway::clear_script(const std::string& path) {
  std::lock_guard lock(model_->mutex);
  model_->scripts.erase(path);
}

std::size_t FakeGateway::requests(const std::string& path) const {
  return server_->requests(path);
}

std::vector<testserver::Seen> FakeGateway::seen(const std::string& path) const {
  return server_->seen(path);
}

std::optional<testserver::Seen> FakeGateway::last(const std::string& path) const {
  return server_->last(path);
}

// The reference is valid as long as this FakeGateway lives.
testserver::Server& FakeGateway::server() {
  return *server_;
}

}  // namespace fakegateway
