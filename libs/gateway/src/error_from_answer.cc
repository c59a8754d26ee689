// How a status that no endpoint took as a success becomes an error kind.

#include "gateway/gateway.h"
#include "gateway/records.h"
#include "json/json.h"

namespace gateway {
namespace {

// The body's "status" string and "channels" list, as far as they read. An
// error body that is not JSON still maps by its status code alone.
struct ErrorBody {
  std::string status;
  ChannelList channels;
};

ErrorBody read_error_body(std::string_view body) {
  ErrorBody out;
  auto value = json::parse(body);
  if (!value || !value->is_object()) return out;
  if (auto it = value->find("status"); it != value->end() && it->is_string()) {
    out.status = it->get<std::string>();
  }
  if (auto it = value->find("channels"); it != value->end()) {
    json::Writer writer;
    json::write_value(writer, *it);
    // One bad element drops the whole list, never a part of it.
    if (auto channels = json::read<ChannelList>(writer.text())) out.channels = std::move(*channels);
  }
  return out;
}

}  // namespace

GatewayError error_from_answer(const GatewayAnswer& answer) {
  switch (answer.status) {
    case 401:
      return GatewayError::session_refused();
    case 403: {
      ErrorBody body = read_error_body(answer.body);
      if (body.status == "needs_email") return GatewayError::needs_email(std::move(body.channels));
      return GatewayError::no_access(std::move(body.channels));
    }
    case 429: {
      if (read_error_body(answer.body).status == "busy") return GatewayError::busy();
      return GatewayError::rate_limited(answer.retry_after.value_or(60));
    }
    case 503:
      return GatewayError::busy();
    default:
      return GatewayError::status(answer.status);
  }
}

}  // namespace gateway
