#pragma once

#include <string>
#include <vector>

namespace gateway {

// One game channel and whether the signed-in account may use it.
struct ChannelOpen {
  std::string channel;
  bool open = false;

  friend bool operator==(const ChannelOpen&, const ChannelOpen&) = default;
};

using ChannelList = std::vector<ChannelOpen>;

}  // namespace gateway
