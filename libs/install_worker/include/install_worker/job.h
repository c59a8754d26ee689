#pragma once

// An install job as the worker runs it: the engine's configuration made
// from the request, and the job itself.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

#include "base/result.h"
#include "engine/apply.h"
#include "engine/bandwidth.h"
#include "engine/check.h"
#include "engine/config.h"
#include "engine/error.h"
#include "engine/progress.h"
#include "install_worker/wire.h"
#include "semver/version.h"

namespace install_worker {

// How a job ended: the build number now current, or the engine's error.
using JobResult = base::Result<std::uint64_t, engine::EngineError>;

// This build's version, the one the launcher and its worker must share.
semver::Version launcher_version();

// The engine's configuration the launcher's would be, made from `request`,
// with the worker's own downloader counting into `limiter` and stopped by
// `stop`. A download base or gateway address that does not read fails as
// the launcher's engine_config would.
base::Result<engine::EngineConfig, engine::EngineError> worker_config(
    const WorkerRequest& request, std::shared_ptr<engine::BandwidthLimiter> limiter,
    const std::atomic<bool>& stop);

// The job itself, on the calling thread: the install of a kept check
// (`kept`, Apply only; refused once it has expired), a repair or a
// rollback of the channel's current build.
JobResult run_install_job(WorkerJob job, const engine::EngineConfig& config,
                          std::string_view channel, const engine::CheckedManifest* kept,
                          engine::JobContext& context);

}  // namespace install_worker
