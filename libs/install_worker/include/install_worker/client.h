#pragma once

// The launcher runs its install jobs (install or update, repair, rollback)
// in a worker: the program quennith-install-worker beside the launcher's
// own, started for each job in a session of its own. The scheduler weighs
// each session as one program, so on a busy machine the job's busy threads
// take the worker's share and leave the launcher's to its window; the job's
// heap is the worker's and ends with it. The worker proves the kept manifest
// again with the trusted keys it is sent before it installs anything. A
// worker whose launcher is gone (its socket closed) stops its job as a
// player's stop would, so nothing is left half written that the next job
// cannot resume.

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "engine/bandwidth.h"
#include "engine/check.h"
#include "engine/config.h"
#include "gateway/gateway.h"
#include "install_worker/job.h"
#include "install_worker/wire.h"
#include "platform/os_error.h"

namespace install_worker {

// The worker's file name, beside the launcher's program. Its one argument
// is the version of the launcher that starts it, which must be its own: a
// worker and a launcher of two versions may not speak the same wire.
inline constexpr std::string_view kInstallWorkerProgram = "quennith-install-worker";

// What a worker needs to run `job` as run_install_job would with `config`:
// its address rule is that of `gateway`, the one `config` was made with.
WorkerRequest worker_request(WorkerJob job, const engine::EngineConfig& config,
                             std::string_view channel, const gateway::Gateway* gateway,
                             const engine::CheckedManifest* kept);

// The worker beside `launcher_program`, when there is one.
std::optional<std::filesystem::path> install_worker_beside(
    const std::filesystem::path& launcher_program);

// A started worker waiting for its request.
class ReadyWorker;

// Starts a worker from `program`: the error when it cannot start.
base::Result<std::shared_ptr<ReadyWorker>, platform::OsError> start_install_worker(
    const std::filesystem::path& program);

// The launcher's side: sends `request` to `ready` when one is given and
// still there, else to a worker started now from `program`, and hands each
// of its reports to `context.progress`. A raised `context.cancel`, and each
// change of `limiter`'s cap when one is given, reach the worker within
// 100 ms; the worker's downloads count their chunks into `limiter`, beside
// the launcher's own. Returns how the job ended, once the worker has;
// Io "running the install worker" when no worker can start or one ends
// without saying.
JobResult run_in_worker(const std::filesystem::path& program, std::shared_ptr<ReadyWorker> ready,
                        const WorkerRequest& request, engine::JobContext& context,
                        engine::BandwidthLimiter* limiter);

}  // namespace install_worker
