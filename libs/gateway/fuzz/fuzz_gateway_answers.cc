// Any bytes as a gateway answer, through every reader that sees one: nothing
// may crash, hang or read past the input, and what is accepted must hold to
// the rules the callers rely on.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "gateway/endpoints.h"
#include "gateway/gateway.h"
#include "gateway/records.h"
#include "json/json.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);

  if (auto token = gateway::read_session(body)) {
    check(!token->empty() && token->size() <= 4096);
  }
  (void)json::read<gateway::ManifestAnswer>(body);
  (void)json::read<gateway::Me>(body);
  (void)json::read<gateway::Started>(body);
  (void)json::read<gateway::LaunchAnswer>(body);
  (void)json::read<gateway::Pulse>(body);

  for (std::uint16_t status : {401, 403, 429, 503, 500}) {
    const auto error =
        gateway::error_from_answer(gateway::GatewayAnswer{status, std::nullopt, std::string(body)});
    check(!error.message().empty());
    if (status == 429 && error.kind() == gateway::GatewayError::Kind::RateLimited) {
      check(error.retry_seconds() == 60);
    }
  }

  if (auto seconds = gateway::parse_retry_after(body)) {
    check(!body.empty());
  }
  return 0;
}
