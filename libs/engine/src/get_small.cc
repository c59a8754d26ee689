#include "engine/download.h"
#include "small_fetch.h"

namespace engine {

http::Request small_request(const Downloader& downloader, std::string_view url) {
  http::Request request;
  request.url = std::string(url);
  request.headers.push_back({"Accept-Encoding", "identity"});
  request.headers.push_back({"Cache-Control", "no-cache"});
  request.max_body = kSmallFetchMaxBytes;
  // The downloader's agent leaves silence to the fetch's own guard; a small
  // fetch has no such guard, so its request carries the limits.
  request.silent_timeout = downloader.quiet_limit;
  request.total_timeout = downloader.small_fetch_limit;
  request.cancel = downloader.stop;
  return request;
}

EngineError small_fetch_error(const http::Error& error) {
  if (error.kind == http::ErrorKind::Cancelled) return EngineError::cancelled();
  return EngineError::no_answer(error.message);
}

base::Result<std::string, EngineError> get_small(const Downloader& downloader,
                                                 std::string_view url) {
  auto answer = downloader.agent.send(small_request(downloader, url));
  if (!answer) return base::fail(small_fetch_error(answer.error()));
  if (answer->status != 200) {
    return base::fail(status_error(static_cast<std::uint16_t>(answer->status), url));
  }
  return std::move(answer->body);
}

}  // namespace engine
