// The launcher's side of an install job run in a worker: the job's thread
// starts the worker, then relays its reports to the page and the player's
// stop and cap to the worker until the worker says how the job ended.

#include "install_worker/client.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "platform/process.h"
#include "platform/unique_fd.h"
#include "socket.h"

namespace install_worker {
namespace {

using namespace std::chrono_literals;

// How often the job's thread looks at the stop flag and the cap while the
// worker works.
constexpr int kLookEveryMs = 100;

}  // namespace

// A started worker and the launcher's end of its socket. Letting it go
// closes the socket, which the worker takes as the end of its work, and
// waits for it, so that no worker outlives the launcher's hold on it.
class ReadyWorker {
 public:
  ReadyWorker(std::unique_ptr<platform::ChildProcess> process, platform::UniqueFd socket)
      : process_(std::move(process)), socket_(std::move(socket)) {}
  ReadyWorker(const ReadyWorker&) = delete;
  ReadyWorker& operator=(const ReadyWorker&) = delete;
  ~ReadyWorker() { (void)wait(); }

  int socket() const { return socket_.get(); }
  base::Result<platform::ExitStatus, platform::OsError> wait() {
    socket_.reset();
    return process_->wait();
  }

 private:
  std::unique_ptr<platform::ChildProcess> process_;
  platform::UniqueFd socket_;
};

namespace {

engine::EngineError worker_error(platform::OsError source) {
  return engine::EngineError::io("running the install worker", std::move(source));
}

// What ended the job, once the worker said it; none while it works.
using Ending = std::optional<JobResult>;

// Acts on one frame from the worker: a report goes to the page, a chunk is
// counted under the launcher's cap and its wait answered.
base::Result<Ending, std::string> take_frame(const WorkerFrameReader::Frame& frame,
                                             engine::JobContext& context,
                                             engine::BandwidthLimiter* limiter, int socket) {
  switch (frame.tag) {
    case WorkerFrame::Count: {
      const auto [chunk, bytes] = TRY(decode_pair(frame.payload));
      const std::chrono::nanoseconds wait = limiter != nullptr ? limiter->count(bytes) : 0ns;
      // A worker gone meanwhile is noticed by the read that follows.
      (void)send_all(
          socket, worker_frame(WorkerFrame::Wait,
                               encode_pair(chunk, static_cast<std::uint64_t>(
                                                      std::max<std::int64_t>(0, wait.count())))));
      return Ending();
    }
    case WorkerFrame::Progress: {
      const engine::Progress progress = TRY(decode_progress(frame.payload));
      if (context.progress) context.progress(progress);
      return Ending();
    }
    case WorkerFrame::Done:
      return Ending(JobResult(TRY(decode_number(frame.payload))));
    case WorkerFrame::Failed:
      return Ending(JobResult(base::fail(TRY(decode_engine_error(frame.payload)))));
    default:
      return base::fail(std::string("the install worker sent an unknown message"));
  }
}

}  // namespace

WorkerRequest worker_request(WorkerJob job, const engine::EngineConfig& config,
                             std::string_view channel, const gateway::Gateway* gateway,
                             const engine::CheckedManifest* kept) {
  WorkerRequest request;
  request.job = job;
  request.channel = std::string(channel);
  request.download_base = config.download_base.href();
  request.data_dir = config.data_dir;
  request.install_dir = config.install_dir;
  request.trusted_keys = config.trusted_keys;
  request.earliest_issued_at = config.earliest_issued_at;
  if (gateway != nullptr && config.address_rule) {
    request.gateway = WorkerGateway{gateway->address().href(), gateway->hosts()};
  }
  if (config.downloader.limiter) request.download_cap = config.downloader.limiter->limit();
  if (kept != nullptr) {
    request.kept = WorkerKeptCheck{kept->bytes(), kept->signature, kept->manifest_url.href(),
                                   kept->lent_by_current};
  }
  return request;
}

std::optional<std::filesystem::path> install_worker_beside(
    const std::filesystem::path& launcher_program) {
  std::filesystem::path worker = launcher_program.parent_path() / kInstallWorkerProgram;
  std::error_code error;
  if (!std::filesystem::is_regular_file(worker, error)) return std::nullopt;
  return worker;
}

base::Result<std::shared_ptr<ReadyWorker>, platform::OsError> start_install_worker(
    const std::filesystem::path& program) {
  int ends[2] = {-1, -1};
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    return base::fail(platform::OsError::last("making the worker's socket"));
  }
  platform::UniqueFd ours(ends[0]);
  // Closed once the worker holds its copy as its standard handles.
  const platform::UniqueFd theirs(ends[1]);
  platform::ProcessSpec spec;
  spec.program = program;
  spec.arguments = {QN_VERSION};
  spec.input_fd = theirs.get();
  spec.output_fd = theirs.get();
  spec.own_session = true;
  auto process = platform::start_process(spec);
  if (!process) return base::fail(std::move(process).error());
  return std::make_shared<ReadyWorker>(std::move(process).value(), std::move(ours));
}

JobResult run_in_worker(const std::filesystem::path& program, std::shared_ptr<ReadyWorker> ready,
                        const WorkerRequest& request, engine::JobContext& context,
                        engine::BandwidthLimiter* limiter) {
  const std::string request_frame = worker_frame(WorkerFrame::Request, encode_request(request));
  std::shared_ptr<ReadyWorker> worker = std::move(ready);
  // A worker started ahead that has gone meanwhile takes no request: one
  // started now takes its place. A worker started now that is already gone
  // takes none either; what it said, if anything, is read below all the
  // same.
  bool talking = worker && send_all(worker->socket(), request_frame);
  if (!talking) {
    auto started = start_install_worker(program);
    if (!started) return base::fail(worker_error(std::move(started).error()));
    worker = std::move(started).value();
    talking = send_all(worker->socket(), request_frame);
  }
  const int socket = worker->socket();
  std::optional<JobResult> ending;
  std::string unreadable;
  bool stop_sent = false;
  std::uint64_t cap_sent = request.download_cap;
  WorkerFrameReader reader;
  while (!ending && unreadable.empty()) {
    if (talking && !stop_sent && context.cancel.load()) {
      stop_sent = true;
      talking = send_all(socket, worker_frame(WorkerFrame::Stop));
    }
    if (talking && limiter != nullptr && limiter->limit() != cap_sent) {
      cap_sent = limiter->limit();
      talking = send_all(socket, worker_frame(WorkerFrame::Cap, encode_number(cap_sent)));
    }
    pollfd watched{socket, POLLIN, 0};
    const int readable = ::poll(&watched, 1, kLookEveryMs);
    if (readable < 0 && errno != EINTR) break;
    if (readable <= 0) continue;
    if (!receive_into(socket, reader)) break;
    while (!ending) {
      auto frame = reader.next();
      if (!frame) {
        unreadable = frame.error();
        break;
      }
      if (!*frame) break;
      auto taken = take_frame(**frame, context, limiter, socket);
      if (!taken) {
        unreadable = taken.error();
        break;
      }
      ending = std::move(taken).value();
    }
  }
  // The socket is closed before the wait: a worker still at work reads the
  // end of its stream as a stop.
  auto ended = worker->wait();
  if (ending) return std::move(*ending);
  if (!unreadable.empty()) return base::fail(worker_error(platform::OsError::custom(unreadable)));
  if (!ended) return base::fail(worker_error(std::move(ended).error()));
  return base::fail(worker_error(
      platform::OsError::custom("the install worker ended without an answer (exit code " +
                                std::to_string(ended->code()) + ")")));
}

}  // namespace install_worker
