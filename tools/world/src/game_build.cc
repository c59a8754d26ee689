/*
 * Describes the game builds of the world and makes their files in memory. Everything is computed
 * from constants, the build and the client program, so the same input gives the same bytes and
 * hashes.
 */
#include "world/game_build.h"

#include <cstddef>

namespace world {

namespace {

// Reproducible bytes that do not compress to nothing, like a real pack.
std::string pack_bytes(std::size_t size) {
  std::string out;
  out.reserve(size);
  // A xorshift generator with a fixed start. The start must not be zero, since shifts and XORs
  // would keep it zero for good.
  std::uint32_t state = 0x9e3779b9u;
  while (out.size() < size) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    out.push_back(static_cast<char>(state & 0xff));
  }
  return out;
}

constexpr std::size_t kPackBytes = 3 * 1024 * 1024 + 517;

}  // namespace

std::vector<ChannelBuild> channel_builds() {
  return {
      {"pre-alpha", 120, "0.4.120", "Shipping"},
      {"test", 118, "0.4.118-test", "Test"},
      {"dev", 131, "0.5.0-dev.131", "Development"},
  };
}

// Only data/world.txt depends on the build, such as "Quennith 0.4.120 on pre-alpha, build 120";
// the other files are the same in each channel for the same client program.
std::vector<BuildFile> game_files(const ChannelBuild& build, const std::string& client_program) {
  const std::string credits =
      "Quennith\n\nA world of houses, fords and thrones.\nMade by the Quennith developers.\n";
  return {
      {kExePath, client_program},
      {"data/world.txt", "Quennith " + build.version + " on " + build.channel + ", build " +
                             std::to_string(build.build) + "\n"},
      {"data/maps/river-ford.map", "map river-ford\nsize 64 64\nford 31 12\n"},
      {"data/maps/old-keep/keep.map", "map old-keep\nsize 32 32\nthrone 16 16\n"},
      {"data/paks/core.pak", pack_bytes(kPackBytes)},
      // The same content twice: the launcher fetches it once.
      {"data/credits.txt", credits},
      {"docs/credits.txt", credits},
  };
}

}  // namespace world
