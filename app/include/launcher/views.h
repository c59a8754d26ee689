#pragma once

// The main views that stand for an outcome: what the player reads for an
// install-engine error, and the view a failed check leaves.

#include <optional>
#include <string>

#include "engine/error.h"
#include "launcher/payloads.h"

namespace launcher {

// The player's wording of an engine error.
std::string engine_error_text(const engine::EngineError& error);

// The view after an engine error; with an installed version the player can
// still play it, without one only try again.
View problem_view(const engine::EngineError& error, const std::optional<std::string>& installed);

}  // namespace launcher
