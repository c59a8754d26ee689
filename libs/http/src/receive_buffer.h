#pragma once

// The kernel's receive buffer of a connection whose body is taken at a set
// pace. Left to itself the system grows the buffer to megabytes on a fast
// link; bytes waiting there when the launcher is stopped or killed were
// fetched for nothing, so under a pace the buffer holds about one second of
// it.

#include <curl/curl.h>

#include <cstddef>
#include <cstdint>

namespace http::detail {

// The smallest paced buffer: below it a connection's own round trips slow
// it under the pace.
inline constexpr std::size_t kLeastPacedReceiveBuffer = 65536;

// About one second of `bytes_per_second`, at least kLeastPacedReceiveBuffer;
// 0 (the system's) without a pace or when the system's own tuning stays
// under one second of it anyway.
std::size_t paced_receive_buffer(std::uint64_t bytes_per_second);

// Has the kernel hold `bytes` for the socket's receive buffer, past the
// system's ceiling for programs where the process may (SO_RCVBUFFORCE), else
// up to that ceiling. Returns what the kernel holds then, 0 when it cannot
// tell. A socket given a size no longer tunes itself.
std::size_t set_receive_buffer(curl_socket_t socket, std::size_t bytes);

// libcurl's own buffer for a connection whose socket holds
// `receive_buffer` under a pace: an eighth of it, at least
// kLeastPacedReadBuffer. Each receive is one chunk for the receiver to
// pace, so bytes taken from the socket ahead of the pace stay that small.
inline constexpr std::size_t kLeastPacedReadBuffer = 16384;
std::size_t paced_read_buffer(std::size_t receive_buffer);

// The most the system's own tuning grows a receive buffer to.
std::size_t self_tuned_receive_ceiling();

}  // namespace http::detail
