#include "engine/download.h"

namespace engine {

base::Result<std::string, EngineError> get_small(const Downloader& downloader,
                                                 std::string_view url) {
  http::Request request;
  request.url = std::string(url);
  request.headers.push_back({"Accept-Encoding", "identity"});
  request.headers.push_back({"Cache-Control", "no-cache"});
  request.max_body = kSmallFetchMaxBytes;
  auto answer = downloader.agent.send(request);
  if (!answer) return base::fail(EngineError::no_answer(answer.error().message));
  if (answer->status != 200) {
    return base::fail(status_error(static_cast<std::uint16_t>(answer->status), url));
  }
  return std::move(answer->body);
}

}  // namespace engine
