#pragma once

// The launcher runs its install jobs (install or update, repair, rollback)
// in a worker: the program quennith-install-worker (worker_place.h finds
// it), started for each job in a session of its own. The scheduler weighs
// each session as one program, so on a busy machine the job's busy threads
// take the worker's share and leave the launcher's to its window; the job's
// heap is the worker's and ends with it. A worker ends with its launcher,
// whatever it is doing then, stopped (SIGSTOP) included: the kernel kills it
// as its launcher ends, and a worker whose socket closes ends at once. Its
// downloads end with it, and what it wrote is where the next job resumes, as
// after any kill.
//
// The launcher opens the worker's file once, at its start, and starts
// every worker from that open file: a package upgrade or a self-update that
// replaces the file under a running launcher never starts a worker of
// another version, and a file someone else could have put or changed there
// is never run.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "engine/apply.h"
#include "engine/bandwidth.h"
#include "engine/check.h"
#include "engine/config.h"
#include "install_worker/job.h"
#include "install_worker/wire.h"
#include "platform/os_error.h"
#include "platform/unique_fd.h"

namespace install_worker {

// The worker's file name, in the folder worker_place.h names. Its arguments
// are the version of the launcher that starts it, which must be its own (a
// worker and a launcher of two versions may not speak the same wire), and
// that launcher's process id, by which it knows whether its launcher has
// already ended.
inline constexpr std::string_view kInstallWorkerProgram = "quennith-install-worker";

// Where a program's workers are started from (src/worker_starter.h).
class WorkerStarter;

// The worker's program, opened once.
class WorkerProgram {
 public:
  // Opens the file at `path` and keeps it open. Refused, with the reason
  // (and the file's mode, where that decided), unless it is a regular file
  // this account may execute, owned by root or by this account, that no
  // other account may write (no group or other write bit), and that runs
  // with the rights of whoever starts it (neither set-user-ID nor
  // set-group-ID).
  static base::Result<std::shared_ptr<const WorkerProgram>, std::string> open(
      const std::filesystem::path& path);

  WorkerProgram(std::filesystem::path path, platform::UniqueFd file);

  // The name it was opened by, for the worker's argv[0] and the log.
  const std::filesystem::path& path() const { return path_; }
  int descriptor() const { return file_.get(); }
  // The thread every worker of this program starts from, held by each of
  // them too.
  const std::shared_ptr<WorkerStarter>& starter() const { return starter_; }

 private:
  std::filesystem::path path_;
  platform::UniqueFd file_;
  std::shared_ptr<WorkerStarter> starter_;
};

// What a worker needs to run `job` as run_install_job would with `config`,
// the gateway's download address rule included.
WorkerRequest worker_request(WorkerJob job, const engine::EngineConfig& config,
                             std::string_view channel, engine::KeptCheck kept);

// A started worker waiting for its request. Letting it go closes its
// socket, which the worker takes as its launcher gone, and waits for it
// to end, at most kWorkerEndWait before it is killed.
class ReadyWorker;

// Starts a worker from `program`, on the program's own starting thread,
// whichever thread asks: the error when it cannot start.
base::Result<std::shared_ptr<ReadyWorker>, platform::OsError> start_install_worker(
    const WorkerProgram& program);

// Ends `worker` (none: nothing) at once and collects it: it holds no job
// yet, so it is killed. Once this returns no process runs from the
// worker's file, which a program that rewrites it in place then finds
// free.
void end_ready_worker(std::shared_ptr<ReadyWorker> worker);

// How long a worker may take to end once its job has answered, or once its
// socket is closed, before it is killed.
inline constexpr std::chrono::milliseconds kWorkerEndWait{2000};
// How long a worker may take to answer the player's stop before it is
// killed. Its parts stay for the next job to resume; the install lock it
// held frees as it dies.
inline constexpr std::chrono::milliseconds kStopAnswerWait{3000};

// Why a job in the worker ended without the engine's own end.
enum class WorkerTrouble : std::uint8_t {
  None,      // the engine's end, or the player's stop
  Unusable,  // no worker would start, or it refused this launcher's version:
             // the launcher must be started again, or installed again
  Lost,      // the worker ended, or was killed, before it answered: the job
             // can be tried again
};

struct WorkerEnd {
  // The engine's end; for a trouble, Io "running the install worker" with
  // what went wrong, for the log.
  JobResult result;
  WorkerTrouble trouble = WorkerTrouble::None;
};

// The launcher's side: sends `request` to `ready` when one is given and
// still there, else to a worker started now from `program`, and hands each
// of its reports to `context.progress`. `wake`, an eventfd, is raised
// whenever `context.cancel` or `limiter`'s cap may have changed; each
// change reaches the worker at once. Between wakes they are not looked at:
// a change without one waits for the worker's next report. The worker's downloads count their
// chunks into `limiter`, beside the launcher's own. Every wait is bounded:
// a worker that has not ended kStopAnswerWait after the stop is killed, and
// the job ends as stopped. Returns once the worker has ended.
WorkerEnd run_in_worker(const WorkerProgram& program, std::shared_ptr<ReadyWorker> ready,
                        const WorkerRequest& request, engine::JobContext& context,
                        engine::BandwidthLimiter* limiter, int wake);

}  // namespace install_worker
