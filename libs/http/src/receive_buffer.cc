#include "receive_buffer.h"

#include <sys/socket.h>

#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>

#include "platform/file.h"

namespace http::detail {
namespace {

// Linux's own default for the third value of tcp_rmem.
constexpr std::size_t kDefaultSelfTunedCeiling = 6291456;

bool ask(curl_socket_t socket, int option, int value) {
  return ::setsockopt(socket, SOL_SOCKET, option, &value, sizeof value) == 0;
}

}  // namespace

std::size_t paced_receive_buffer(std::uint64_t bytes_per_second) {
  if (bytes_per_second == 0) return 0;
  const std::uint64_t second = std::max<std::uint64_t>(bytes_per_second, kLeastPacedReceiveBuffer);
  // The system's own tuning never passes its ceiling: a pace that fast
  // needs no bound, and the connection keeps tuning itself.
  if (second >= self_tuned_receive_ceiling()) return 0;
  return static_cast<std::size_t>(second);
}

std::size_t paced_read_buffer(std::size_t receive_buffer) {
  return std::max(receive_buffer / 8, kLeastPacedReadBuffer);
}

std::size_t set_receive_buffer(curl_socket_t socket, std::size_t bytes) {
  // The kernel doubles what it is asked for (the other half is its own
  // bookkeeping) and reports the doubled size; so half is asked.
  const int half = static_cast<int>(std::min<std::size_t>(bytes / 2, 1u << 30));
#ifdef SO_RCVBUFFORCE
  if (!ask(socket, SO_RCVBUFFORCE, half)) (void)ask(socket, SO_RCVBUF, half);
#else
  (void)ask(socket, SO_RCVBUF, half);
#endif
  int held = 0;
  socklen_t length = sizeof held;
  if (::getsockopt(socket, SOL_SOCKET, SO_RCVBUF, &held, &length) != 0 || held < 0) return 0;
  return static_cast<std::size_t>(held);
}

std::size_t self_tuned_receive_ceiling() {
  static const std::size_t ceiling = [] {
    // "min default max", in bytes.
    auto text = platform::read_file_limited("/proc/sys/net/ipv4/tcp_rmem", 256);
    if (!text) return kDefaultSelfTunedCeiling;
    std::string_view rest(*text);
    std::size_t value = 0;
    for (int field = 0; field < 3; ++field) {
      rest.remove_prefix(std::min(rest.find_first_not_of(" \t"), rest.size()));
      auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
      if (error != std::errc()) return kDefaultSelfTunedCeiling;
      rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
    }
    return value > 0 ? value : kDefaultSelfTunedCeiling;
  }();
  return ceiling;
}

}  // namespace http::detail
