#pragma once

// The small game build the local world publishes on each game channel: the
// demo client program as bin/quennith-client, a few data files in nested
// folders, one content stored under two paths, and a larger pack so that a
// download shows progress.

#include <cstdint>
#include <string>
#include <vector>

namespace world {

struct BuildFile {
  std::string path;  // as the manifest writes it
  std::string bytes;
};

// What a channel's build is called.
struct ChannelBuild {
  std::string channel;
  std::uint64_t build = 0;
  std::string version;
  std::string config;  // Shipping, Development, DebugGame or Test
};

inline constexpr const char* kExePath = "bin/quennith-client";

// pre-alpha, test and dev, each with its own build number and configuration.
std::vector<ChannelBuild> channel_builds();

// The files of one channel's build; the first is the executable, whose bytes
// are `client_program`.
std::vector<BuildFile> game_files(const ChannelBuild& build, const std::string& client_program);

}  // namespace world
