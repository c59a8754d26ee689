#pragma once

// Making the current build of a channel whole again from its own saved
// manifest: what is missing or of the wrong size is placed again, what fails
// verification is downloaded again, and the clean-up runs. The pointers stay
// as they are, since the saved manifest names the current build.

#include <cstdint>
#include <string_view>

#include "base/result.h"
#include "engine/apply.h"
#include "engine/config.h"
#include "engine/error.h"

namespace engine {

// The current build's number once it is whole again. NotInstalled when no
// build is current or its saved manifest or signature is missing;
// LauncherTooOld or ManifestRefused when the saved manifest no longer
// proves; otherwise the errors of apply_build, which takes the install lock.
// Neither `expires_at` nor the saved manifest's channel and build are
// looked at: a repair restores what was installed, however old.
base::Result<std::uint64_t, EngineError> repair_current(const EngineConfig& config,
                                                        std::string_view channel, JobContext& job);

}  // namespace engine
