#pragma once

#include <string_view>

#include "engine/config.h"

namespace engine {

// Whether the game runs from the channel's current build: some process's
// executable is that build's executable (the same file, so also through a
// hard link of it). Nothing installed, or anything unreadable: false.
bool game_running(const EngineConfig& config, std::string_view channel);

}  // namespace engine
