#pragma once

// Making the previous build of a channel current again. The previous build
// is verified file by file first; nothing is downloaded or repaired, and no
// clean-up runs, so the build left becomes the new previous build and a
// second rollback returns to it.

#include <cstdint>
#include <string_view>

#include "base/result.h"
#include "engine/apply.h"
#include "engine/config.h"
#include "engine/error.h"

namespace engine {

// The previous build's number, now current. Busy when another process holds
// the channel's install lock (held for the whole rollback); NoPrevious when
// there is no previous build, it is the current one, or it cannot be loaded;
// HashMismatch with the manifest path of a damaged or missing file;
// Cancelled when `job.cancel` is set while hashing. Progress goes to
// `job.progress` (Verifying, Switching, Finished); `job.stop_at` is asked at
// PointerWritten and Switched (exchange_pointers). An error before the
// switch leaves both pointers as they were; an end at any moment of it
// leaves them as they were or the rollback done.
base::Result<std::uint64_t, EngineError> roll_back(const EngineConfig& config,
                                                   std::string_view channel, JobContext& job);

}  // namespace engine
