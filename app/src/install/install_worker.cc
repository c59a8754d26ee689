// The worker's side of an install job: one request in, the job's reports
// and its end out, on the socket its launcher started it with.

#include "launcher/install/install_worker.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engine/repair.h"
#include "engine/rollback.h"
#include "engine/stage.h"
#include "install/worker_socket.h"
#include "launcher/install/address_rule.h"
#include "platform/fatal.h"
#include "platform/thread.h"
#include "semver/version.h"
#include "url/url.h"

namespace launcher {
namespace {

// Reads the launcher's stops and caps until the job has ended. The end of
// the stream (the launcher gone) is a stop too.
class ControlReader {
 public:
  // The reader comes with whatever bytes it took in behind the request, so a stop or cap sent
  // right after the request is not lost. The flag and the limiter are held by reference and must
  // outlive this object.
  ControlReader(int socket, WorkerFrameReader reader, std::atomic<bool>& stop,
                engine::BandwidthLimiter& limiter)
      : socket_(socket), reader_(std::move(reader)), stop_(stop), limiter_(limiter) {
    if (::pipe2(quit_, O_CLOEXEC) != 0) quit_[0] = quit_[1] = -1;
    thread_ = platform::spawn_thread("worker control", platform::kJobThreadStackBytes,
                                     [this] { read_until_quit(); });
  }
  // The thread holds `this`, so the object must stay where it was built.
  ControlReader(const ControlReader&) = delete;
  ControlReader& operator=(const ControlReader&) = delete;
  // The byte wakes a poll that has no timeout. The join comes before the closes because the thread
  // may still be polling the pipe's read end.
  ~ControlReader() {
    if (quit_[1] >= 0) {
      const char byte = 0;
      (void)!::write(quit_[1], &byte, 1);
    }
    thread_.join();
    for (const int fd : quit_) {
      if (fd >= 0) ::close(fd);
    }
  }

 private:
  void read_until_quit() {
    while (true) {
      // Empties the buffer before polling: frames already read from the socket no longer make it
      // readable, so a stop among them would wait for the next bytes to arrive.
      while (true) {
        auto frame = reader_.next();
        if (!frame) return stop();
        if (!*frame) break;
        if ((*frame)->tag == WorkerFrame::Stop) stop_.store(true);
        if ((*frame)->tag == WorkerFrame::Cap) {
          // A cap that does not decode leaves the limit as it was.
          if (auto cap = decode_number((*frame)->payload)) limiter_.set_limit(*cap);
        }
      }
      pollfd watched[2] = {{socket_, POLLIN, 0}, {quit_[0], POLLIN, 0}};
      // Without a pipe the count is 1, so poll skips the second entry and its `revents` stays 0.
      if (::poll(watched, quit_[0] >= 0 ? 2 : 1, -1) < 0) {
        if (errno == EINTR) continue;
        return stop();
      }
      // The job has ended, so the thread leaves without raising the stop, even if the socket has
      // more to read.
      if (watched[1].revents != 0) return;
      if (!receive_into(socket_, reader_)) return stop();
    }
  }
  void stop() { stop_.store(true); }

  int socket_;
  WorkerFrameReader reader_;
  std::atomic<bool>& stop_;
  engine::BandwidthLimiter& limiter_;
  int quit_[2] = {-1, -1};
  platform::Thread thread_;  // last: it starts once the rest is there
};

// Blocks until one whole frame is in. The first frame must be a request that decodes; another tag,
// a bad frame or a failed receive gives nullopt. Bytes past that frame stay in `reader`.
std::optional<WorkerRequest> read_request(int socket, WorkerFrameReader& reader) {
  while (true) {
    auto frame = reader.next();
    if (!frame) return std::nullopt;
    if (*frame) {
      if ((*frame)->tag != WorkerFrame::Request) return std::nullopt;
      auto request = decode_request((*frame)->payload);
      if (!request) return std::nullopt;
      return std::move(request).value();
    }
    if (!receive_into(socket, reader)) return std::nullopt;
  }
}

base::Result<engine::EngineConfig, engine::EngineError> config_of(
    const WorkerRequest& request, std::shared_ptr<engine::BandwidthLimiter> limiter,
    const std::atomic<bool>& stop) {
  auto base = url::parse(request.download_base);
  if (!base) {
    return base::fail(engine::EngineError::no_answer("bad download address " +
                                                     request.download_base + ": " +
                                                     std::string(base.error().message())));
  }
  auto version = semver::parse(QN_VERSION);
  if (!version) platform::fatal_error("the launcher's own version parses");
  // Stays null when the request names no gateway.
  std::shared_ptr<const engine::DownloadAddressRule> rule;
  if (request.gateway) {
    auto address = url::parse(request.gateway->address);
    if (!address) return base::fail(engine::EngineError::foreign_address(request.gateway->address));
    rule = download_address_rule(std::move(address).value(), request.gateway->hosts);
  }
  // Worked out before the next statement moves `base` away.
  const bool plain_local = engine::is_plain_local_base(*base);
  engine::EngineConfig config{std::move(base).value(), std::move(version).value(),
                              request.data_dir,        request.install_dir,
                              request.trusted_keys,    request.earliest_issued_at,
                              std::move(rule),         engine::new_downloader(plain_local)};
  // The same limiter the control thread sets, so a cap that arrives during the job reaches its
  // downloader.
  config.downloader.limiter = std::move(limiter);
  // Only the address is kept: the flag must outlive the config.
  config.downloader.stop = &stop;
  return config;
}

// The kept check as the launcher held it, proven here again.
base::Result<engine::CheckedManifest, engine::EngineError> proven_check(
    const engine::EngineConfig& config, WorkerKeptCheck kept) {
  // The signature is checked over the bytes as received, and the manifest comes out of that check.
  // Only afterwards is `kept.signature` moved into the result.
  manifest::Manifest manifest =
      TRY(engine::verify_fetched(config, kept.manifest_bytes, kept.signature));
  auto address = url::parse(kept.manifest_url);
  if (!address)
    return base::fail(engine::EngineError::no_answer("bad base URL: " + kept.manifest_url));
  return engine::CheckedManifest{std::move(manifest), std::move(address).value(),
                                 std::move(kept.signature), std::move(kept.lent_by_current)};
}

// Only an apply needs the kept check; for other jobs one that was sent is ignored. A config that
// cannot be made ends the job before any engine work.
JobResult run_request(WorkerRequest request, engine::JobContext& context,
                      std::shared_ptr<engine::BandwidthLimiter> limiter,
                      const std::atomic<bool>& stop) {
  const engine::EngineConfig config = TRY(config_of(request, std::move(limiter), stop));
  if (request.job != WorkerJob::Apply) {
    return run_install_job(request.job, config, request.channel, nullptr, context);
  }
  if (!request.kept) return base::fail(engine::EngineError::not_installed());
  const engine::CheckedManifest kept = TRY(proven_check(config, std::move(*request.kept)));
  return run_install_job(request.job, config, request.channel, &kept, context);
}

}  // namespace

// `kept` may be null except for an apply. A job with no case here, such as `End`, falls out of the
// switch and is answered with an error.
JobResult run_install_job(WorkerJob job, const engine::EngineConfig& config,
                          std::string_view channel, const engine::CheckedManifest* kept,
                          engine::JobContext& context) {
  switch (job) {
    case WorkerJob::Apply:
      if (kept == nullptr) return base::fail(engine::EngineError::not_installed());
      // Time may have passed since the check was made, so the expiry is looked at again before the
      // build is applied.
      TRY_VOID(engine::check_expiry(kept->manifest.expires_at));
      return engine::apply_build(config, channel, *kept, context);
    case WorkerJob::Repair:
      return engine::repair_current(config, channel, context);
    case WorkerJob::Rollback:
      return engine::roll_back(config, channel, context);
  }
  return base::fail(engine::EngineError::not_installed());
}

// Returns 0 when every frame was sent, even if the job failed: an engine error sent as `Failed` is
// still an answer. Returns 1 when no request could be read or a send failed.
int serve_install_worker(int input, int output) {
  platform::set_current_thread_name("install worker");
  WorkerFrameReader reader;
  std::optional<WorkerRequest> request = read_request(input, reader);
  if (!request) return 1;
  std::atomic<bool> stop{false};
  // Takes the starting cap now, as `request` is moved into the job below.
  auto limiter = std::make_shared<engine::BandwidthLimiter>(request->download_cap);
  std::mutex sending;
  bool answered = true;
  const auto send = [&](WorkerFrame tag, const std::string& payload) {
    std::lock_guard lock(sending);
    // `send_all` stands first so that it runs even after an earlier failure, and one failure keeps
    // `answered` false from then on. The lock keeps two frames from mixing on the socket.
    answered = send_all(output, worker_frame(tag, payload)) && answered;
  };
  // Declared outside the block so that it outlives the control thread; the value is replaced by
  // the job's own result.
  JobResult result = base::fail(engine::EngineError::cancelled());
  {
    // Leaving the block joins the control thread, so the closing frame goes out once nothing reads
    // the socket or touches `stop` any more.
    ControlReader control(input, std::move(reader), stop, *limiter);
    engine::NeverStop never;
    engine::JobContext context{stop,
                               [&](const engine::Progress& progress) {
                                 send(WorkerFrame::Progress, encode_progress(progress));
                               },
                               never};
    result = run_request(std::move(*request), context, limiter, stop);
  }
  if (result) {
    send(WorkerFrame::Done, encode_number(*result));
  } else {
    send(WorkerFrame::Failed, encode_engine_error(result.error()));
  }
  return answered ? 0 : 1;
}

}  // namespace launcher
