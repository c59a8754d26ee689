#pragma once

#include <optional>
#include <string_view>

#include "engine/config.h"
#include "platform/process_handle.h"

namespace engine {

// Whether the game runs from the channel's current build: some process's
// executable is that build's executable (the same file, so also through a
// hard link of it). Nothing installed, or anything unreadable: false.
bool game_running(const EngineConfig& config, std::string_view channel);

// The process game_running() finds, held so that its end can be waited for,
// also when this launcher did not start it; none where game_running() says
// false.
std::optional<platform::ProcessHandle> running_game_process(const EngineConfig& config,
                                                            std::string_view channel);

}  // namespace engine
