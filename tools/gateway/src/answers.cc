/*
 * Builds canned answers as testserver::Script values. All but the HTML page go through json_body,
 * which sets status, content type and body; a builder then adds a header or a delay where its
 * failure needs one. The two that alter a given object splice text through with_member, because a
 * parsed nlohmann::json object cannot hold the same key twice.
 */
#include "fakegateway/answers.h"

#include <nlohmann/json.hpp>

namespace fakegateway::answers {
namespace {

testserver::Script json_body(int code, std::string body) {
  testserver::Script s;
  s.status = code;
  s.headers = {{"Content-Type", "application/json"}};
  s.body = std::move(body);
  return s;
}

// Inserts `member` (a `"key":value` text) right after the opening brace.
std::string with_member(const std::string& json_object, const std::string& member) {
  // Text without a brace comes back unchanged.
  const auto brace = json_object.find('{');
  if (brace == std::string::npos) return json_object;
  const auto rest = json_object.find_first_not_of(" \t\r\n", brace + 1);
  // An empty object takes no comma: { } with "a":1 becomes {"a":1 }, while {"b":2} becomes
  // {"a":1,"b":2}.
  const bool empty = rest != std::string::npos && json_object[rest] == '}';
  return json_object.substr(0, brace + 1) + member + (empty ? "" : ",") +
         json_object.substr(brace + 1);
}

}  // namespace

testserver::Script session_refused() {
  return json_body(401, R"({"status":"unknown_session"})");
}

testserver::Script forbidden(const std::string& reason,
                             const std::map<std::string, bool>& channels) {
  // Starts as an array so that an empty map is sent as [] and not as null.
  nlohmann::json list = nlohmann::json::array();
  for (const auto& [channel, open] : channels)
    list.push_back({{"channel", channel}, {"open", open}});
  return json_body(403, nlohmann::json{{"status", reason}, {"channels", list}}.dump());
}

testserver::Script rate_limited(std::uint64_t seconds) {
  testserver::Script s = json_body(429, R"({"status":"slow_down"})");
  s.headers.push_back({"Retry-After", std::to_string(seconds)});
  return s;
}

testserver::Script rate_limited_without_retry_after() {
  return json_body(429, R"({"status":"slow_down"})");
}

testserver::Script busy_429() {
  return json_body(429, R"({"status":"busy"})");
}

testserver::Script unavailable_503() {
  return json_body(503, R"({"status":"maintenance"})");
}

testserver::Script status(int code) {
  return json_body(code, R"({"status":"error"})");
}

testserver::Script stall(std::chrono::milliseconds wait) {
  testserver::Script s = json_body(200, "{}");
  s.stall_before_head = wait;
  return s;
}

testserver::Script redirect(const std::string& location) {
  testserver::Script s = json_body(302, "{}");
  s.headers.push_back({"Location", location});
  return s;
}

testserver::Script not_json() {
  testserver::Script s;
  s.headers = {{"Content-Type", "text/html"}};
  s.body = "<!doctype html><title>gateway</title>";
  return s;
}

testserver::Script oversize() {
  // 2^20 + 1 bytes, one past 1 MiB.
  return json_body(200, std::string(1048577, ' '));
}

testserver::Script repeated_key(const std::string& json_object, const std::string& key) {
  // With exceptions off, unparsable text gives a discarded value, which is not an object, so the
  // added member falls back to null. An absent key also gets null, and then appears once, not
  // twice.
  auto parsed = nlohmann::json::parse(json_object, nullptr, false);
  std::string value = "null";
  if (parsed.is_object() && parsed.contains(key)) value = parsed[key].dump();
  // dump() quotes and escapes the key. The copy stands before the original member and has the same
  // value.
  return json_body(200, with_member(json_object, nlohmann::json(key).dump() + ":" + value));
}

testserver::Script unknown_key(const std::string& json_object) {
  return json_body(200, with_member(json_object, R"("qn_unknown_member":{"a":[1,null]})"));
}

testserver::Script ok(std::string body) {
  return json_body(200, std::move(body));
}

}  // namespace fakegateway::answers
