#pragma once

// Ready-made faulty answers for FakeGateway::script, one per way a gateway
// can fail the launcher.
//
//   fake.script(fakegateway::kMePath, fakegateway::answers::rate_limited(30));

#include <chrono>
#include <cstdint>
#include <map>
#include <string>

#include "testserver/server.h"

namespace fakegateway::answers {

// 401: the session is not (or no longer) valid.
testserver::Script session_refused();
// 403 with a reason ("no_access", "needs_email", ...) and the channel list.
testserver::Script forbidden(const std::string& reason,
                             const std::map<std::string, bool>& channels = {});
// 429 with "retry-after: {seconds}".
testserver::Script rate_limited(std::uint64_t seconds);
// 429 without "retry-after" (the launcher waits 60 s).
testserver::Script rate_limited_without_retry_after();
// 429 whose body says "busy", or 503.
testserver::Script busy_429();
testserver::Script unavailable_503();
// Any status with a small JSON body, e.g. 500 or 502.
testserver::Script status(int code);
// Nothing at all for `wait` (the launcher's time-out ends it first).
testserver::Script stall(std::chrono::milliseconds wait = std::chrono::milliseconds(30000));
// 302 to `location`; never followed.
testserver::Script redirect(const std::string& location);
// 200 with an HTML page.
testserver::Script not_json();
// 200 with one byte more than the launcher reads.
testserver::Script oversize();
// 200 with `json_object` (an object text) and a member of it repeated.
testserver::Script repeated_key(const std::string& json_object, const std::string& key);
// 200 with `json_object` and an extra member the launcher does not know.
testserver::Script unknown_key(const std::string& json_object);
// 200 with the body as given.
testserver::Script ok(std::string body);

}  // namespace fakegateway::answers
