#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace http {

struct Header {
  std::string name{};
  std::string value{};
};

// "bytes=first-" or "bytes=first-last" (both inclusive).
struct ByteRange {
  std::uint64_t first = 0;
  std::optional<std::uint64_t> last{};
};

struct Request {
  std::string method = "GET";
  std::string url{};
  // Sent in this order after the agent's User-Agent. A value holding CR, LF
  // or NUL refuses the whole request before any byte goes out. Nothing is
  // added behind the caller's back: no Accept-Encoding (bodies stay raw, send
  // "Accept-Encoding: identity" yourself), no form Content-Type, no Expect.
  std::vector<Header> headers{};
  // Sent as the request body, byte for byte, with its Content-Length.
  std::optional<std::string> body{};
  std::optional<ByteRange> range{};
  // A body over this many bytes ends the transfer with too_large (also when
  // the Content-Length already says so). Overrides the agent's cap.
  std::optional<std::uint64_t> max_body{};
  // In place of the agent's time-outs of the same names, for this request
  // (see Timeouts; zero means no such limit).
  std::optional<std::chrono::milliseconds> total_timeout{};
  std::optional<std::chrono::milliseconds> silent_timeout{};
  // Read before the request and then at least every few milliseconds while it
  // runs; once set the transfer ends with cancelled. Must outlive the call.
  const std::atomic<bool>* cancel = nullptr;
  // The pace at which the receiver takes the body, in bytes per second (0:
  // as fast as it comes), asked again every few milliseconds while the
  // transfer runs, on its thread. Under a pace the connection buffers about
  // one second of it, at least 64 KiB, instead of the megabytes the system
  // would let it, and each receive hands on an eighth of that (at least
  // 16 KiB): what a stop or a kill leaves fetched and unwritten stays
  // small. The agent's socket_receive_buffer, when smaller, still holds.
  std::function<std::uint64_t()> paced_rate{};
};

}  // namespace http
