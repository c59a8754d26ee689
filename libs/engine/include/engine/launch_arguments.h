#pragma once

// The extra arguments the play job hands the game (the launch code and, for a
// gateway on this machine, its address). They come from the gateway's answer,
// so each is held to a narrow form before it reaches a command line.

#include <string>
#include <vector>

#include "base/result.h"
#include "engine/error.h"

namespace engine {

// Every argument must be "-LaunchCode=<1 to 64 of A-Z a-z 0-9 ->" or
// "-Gateway=http://<[::1] | 127.0.0.1 | localhost>:<1 to 5 digits>". The
// first that is not gives ArgNotAllowed with the letters and digits of its
// name (at most 32); the value is never carried into the error.
base::Result<void, EngineError> check_launch_arguments(const std::vector<std::string>& extra);

}  // namespace engine
