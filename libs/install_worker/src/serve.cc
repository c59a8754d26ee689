// The worker's side of an install job: one request in, the job's reports
// and its end out, on the socket its launcher started it with.

#include "install_worker/serve.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engine/repair.h"
#include "engine/rollback.h"
#include "engine/stage.h"
#include "install_worker/address_rule.h"
#include "install_worker/job.h"
#include "platform/heap.h"
#include "platform/thread.h"
#include "platform/unique_fd.h"
#include "socket.h"
#include "url/url.h"

namespace install_worker {
namespace {

// The worker's side of the socket, written by the job's threads.
class WorkerOutput {
 public:
  explicit WorkerOutput(int socket) : socket_(socket) {}
  void send(WorkerFrame tag, std::string_view payload) {
    std::lock_guard lock(mutex_);
    if (!send_all(socket_, worker_frame(tag, payload))) heard_ = false;
  }
  // Whether everything sent so far went out.
  bool heard() {
    std::lock_guard lock(mutex_);
    return heard_;
  }

 private:
  int socket_;
  std::mutex mutex_;
  bool heard_ = true;
};

// The chunks the worker's downloads count into the launcher's limiter under
// a cap, each waiting for the launcher's answer: its wait. A chunk is never
// let through unanswered, so a cap that cannot be asked never lets a
// download run unpaced; a launcher gone ends the worker, waits and all.
class LauncherCounter {
 public:
  explicit LauncherCounter(WorkerOutput& output) : output_(output) {}

  std::chrono::nanoseconds count(std::uint64_t bytes) {
    std::uint64_t chunk = 0;
    {
      std::lock_guard lock(mutex_);
      chunk = ++last_chunk_;
    }
    output_.send(WorkerFrame::Count, encode_pair(chunk, bytes));
    std::unique_lock lock(mutex_);
    answered_.wait(lock, [&] { return waits_.contains(chunk); });
    const auto found = waits_.find(chunk);
    const std::chrono::nanoseconds wait(found->second);
    waits_.erase(found);
    return wait;
  }
  void answer(std::uint64_t chunk, std::uint64_t wait_ns) {
    std::lock_guard lock(mutex_);
    waits_[chunk] = static_cast<std::int64_t>(std::min<std::uint64_t>(wait_ns, INT64_MAX));
    answered_.notify_all();
  }

 private:
  WorkerOutput& output_;
  std::mutex mutex_;
  std::condition_variable answered_;
  std::uint64_t last_chunk_ = 0;
  std::map<std::uint64_t, std::int64_t> waits_;
};

// Reads the launcher's stops, caps and waits until the job has ended. The
// end of the stream is the launcher gone, and ends the worker.
class ControlReader {
 public:
  ControlReader(int socket, WorkerFrameReader reader, std::atomic<bool>& stop,
                engine::BandwidthLimiter& limiter, LauncherCounter& counter)
      : socket_(socket),
        reader_(std::move(reader)),
        stop_(stop),
        limiter_(limiter),
        counter_(counter) {
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) == 0) {
      quit_read_.reset(ends[0]);
      quit_write_.reset(ends[1]);
    }
    thread_ = platform::spawn_thread("worker control", platform::kJobThreadStackBytes,
                                     [this] { read_until_quit(); });
  }
  ControlReader(const ControlReader&) = delete;
  ControlReader& operator=(const ControlReader&) = delete;
  ~ControlReader() {
    if (quit_write_) {
      const char byte = 0;
      (void)!::write(quit_write_.get(), &byte, 1);
    }
    thread_.join();
  }

 private:
  void read_until_quit() {
    while (true) {
      while (true) {
        auto frame = reader_.next();
        if (!frame) return launcher_gone();
        if (!*frame) break;
        if ((*frame)->tag == WorkerFrame::Stop) stop_.store(true);
        if ((*frame)->tag == WorkerFrame::Cap) {
          if (auto cap = decode_number((*frame)->payload)) limiter_.set_limit(*cap);
        }
        if ((*frame)->tag == WorkerFrame::Wait) {
          if (auto wait = decode_pair((*frame)->payload))
            counter_.answer(wait->first, wait->second);
        }
      }
      pollfd watched[2] = {{socket_, POLLIN, 0}, {quit_read_.get(), POLLIN, 0}};
      if (::poll(watched, quit_read_ ? 2 : 1, -1) < 0) {
        if (errno == EINTR) continue;
        return launcher_gone();
      }
      if (watched[1].revents != 0) return;
      if (!receive_into(socket_, reader_)) return launcher_gone();
    }
  }
  // The end of the stream, or a stream that no longer reads: nobody takes
  // the job's end, so the worker ends here and now, as a kill would end it.
  // A stop that let the job end on its own would keep its connections open
  // until each download looked at its flag again, and the server's bytes
  // would go on filling their buffers meanwhile, to be thrown away. What
  // the job wrote is where the next one resumes.
  [[noreturn]] static void launcher_gone() { ::_exit(kLauncherGoneExit); }

  int socket_;
  WorkerFrameReader reader_;
  std::atomic<bool>& stop_;
  engine::BandwidthLimiter& limiter_;
  LauncherCounter& counter_;
  platform::UniqueFd quit_read_;
  platform::UniqueFd quit_write_;
  platform::Thread thread_;  // last: it starts once the rest is there
};

// The request, decoded from the one buffer its frame was gathered into;
// that buffer, some 8 MiB for a build of 100,000 files, is let go before
// the job starts, and `reader` holds nothing of it.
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

}  // namespace

base::Result<engine::EngineConfig, engine::EngineError> worker_config(
    const WorkerRequest& request, std::shared_ptr<engine::BandwidthLimiter> limiter,
    const std::atomic<bool>& stop) {
  auto base = url::parse(request.download_base);
  if (!base) {
    return base::fail(engine::EngineError::no_answer("bad download address " +
                                                     request.download_base + ": " +
                                                     std::string(base.error().message())));
  }
  std::shared_ptr<const engine::DownloadAddressRule> rule;
  if (request.gateway) {
    auto address = url::parse(request.gateway->address);
    if (!address) return base::fail(engine::EngineError::foreign_address(request.gateway->address));
    rule = download_address_rule(std::move(address).value(), request.gateway->hosts);
  }
  const bool plain_local = engine::is_plain_local_base(*base);
  engine::EngineConfig config{std::move(base).value(), launcher_version(),
                              request.data_dir,        request.install_dir,
                              request.trusted_keys,    request.earliest_issued_at,
                              std::move(rule),         engine::new_downloader(plain_local)};
  config.downloader.limiter = std::move(limiter);
  config.downloader.stop = &stop;
  return config;
}

namespace {

JobResult run_request(const WorkerRequest& request, engine::JobContext& context,
                      std::shared_ptr<engine::BandwidthLimiter> limiter,
                      const std::atomic<bool>& stop) {
  const engine::EngineConfig config = TRY(worker_config(request, std::move(limiter), stop));
  // Proven by the launcher's check (install_worker/wire.h).
  return run_install_job(request.job, config, request.channel,
                         request.kept ? &*request.kept : nullptr, context);
}

}  // namespace

JobResult run_install_job(WorkerJob job, const engine::EngineConfig& config,
                          std::string_view channel, const engine::CheckedManifest* kept,
                          engine::JobContext& context) {
  switch (job) {
    case WorkerJob::Apply:
      if (kept == nullptr) return base::fail(engine::EngineError::not_installed());
      TRY_VOID(engine::check_expiry(kept->manifest.expires_at));
      return engine::apply_build(config, channel, *kept, context);
    case WorkerJob::Repair:
      return engine::repair_current(config, channel, context);
    case WorkerJob::Rollback:
      return engine::roll_back(config, channel, context);
    case WorkerJob::End:
      break;
  }
  return base::fail(engine::EngineError::not_installed());
}

int serve_install_worker(int input, int output) {
  platform::set_current_thread_name("install worker");
  WorkerFrameReader reader;
  std::optional<WorkerRequest> request = read_request(input, reader);
  if (!request) return 1;
  WorkerOutput out(output);
  std::atomic<bool> stop{false};
  auto counter = std::make_shared<LauncherCounter>(out);
  auto limiter = std::make_shared<engine::BandwidthLimiter>(request->download_cap);
  limiter->count_elsewhere([counter](std::uint64_t bytes) { return counter->count(bytes); });
  JobResult result = base::fail(engine::EngineError::cancelled());
  {
    ControlReader control(input, std::move(reader), stop, *limiter, *counter);
    engine::JobContext context{stop, [&](const engine::Progress& progress) {
                                 out.send(WorkerFrame::Progress, encode_progress(progress));
                               }};
    result = run_request(*request, context, limiter, stop);
  }
  if (result) {
    out.send(WorkerFrame::Done, encode_number(*result));
  } else {
    out.send(WorkerFrame::Failed, encode_engine_error(result.error()));
  }
  return out.heard() ? 0 : 1;
}

}  // namespace install_worker

namespace install_worker {

namespace {

// The launcher's process id as its argument gives it; none when it does
// not read as one.
std::optional<pid_t> launcher_id(std::string_view text) {
  pid_t id = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (error != std::errc() || end != text.data() + text.size() || id <= 0) return std::nullopt;
  return id;
}

}  // namespace

void worker_main(int argc, char** argv, std::string_view own_version) {
  // First of all: the kernel kills this worker as its parent ends, which is
  // the thread that started it (the launcher starts its workers from one
  // that lasts as long as it does). SIGKILL, since it is the one signal a
  // stopped (SIGSTOP) worker cannot hold back, and a stopped worker would
  // hold the install's lock for as long as it stayed.
  (void)::prctl(PR_SET_PDEATHSIG, SIGKILL);
  const std::optional<pid_t> launcher =
      argc == 3 && std::string_view(argv[1]) == own_version ? launcher_id(argv[2]) : std::nullopt;
  if (!launcher) {
    const std::string version(own_version);
    std::fprintf(stderr,
                 "quennith-install-worker %s: runs the install jobs of quennith-launcher %s only, "
                 "which starts it\n",
                 version.c_str(), version.c_str());
    std::fflush(stderr);
    ::_exit(kRefusedVersionExit);
  }
  // A launcher that ended before the signal was asked for never sends it:
  // the worker has another parent already, and ends as if it had.
  if (::getppid() != *launcher) ::_exit(kLauncherGoneExit);
  // One heap, as in the launcher, where the engine's threads were measured
  // fastest; nothing of it is handed back: it all ends with the job, and a
  // hand-back at the end of the job's work would only hold back its answer.
  platform::use_one_heap();
  platform::set_hand_back_runner([](platform::HandBack) {});
  // Threads of a stopped job may still be ending when the answer is out, so
  // the worker ends at once rather than run the static destructors under
  // them.
  const int code = serve_install_worker(STDIN_FILENO, STDOUT_FILENO);
  std::fflush(stderr);
  ::_exit(code);
}

}  // namespace install_worker
