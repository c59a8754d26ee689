// A launcher as far as its install worker can tell, for the tests that end
// a launcher under its worker. It opens the worker's program, starts a
// worker on a thread that ends while the job runs (as the check's thread
// ends once it has started the worker ahead of an install), runs the
// request read from a file in that worker, under the request's download
// cap, and tells on its standard output, one line each:
//
//   started          the worker waits for its request
//   starter ended    the thread that started the worker has ended, at
//                    the job's first report of its download
//   downloaded <n>   a report of the job's download: n bytes in all
//   stopped <pid>    the worker was stopped (SIGSTOP)
//   ended <code>     the job's end: 0 for the engine's end, else 1
//
//   install-worker-launcher-stand-in WORKER REQUEST
//
// A test kills it while the job runs and watches what the worker does.

#include <sys/eventfd.h>
#include <sys/wait.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>

#include "engine/bandwidth.h"
#include "engine/stage.h"
#include "install_worker/client.h"
#include "install_worker/wire.h"
#include "platform/thread.h"
#include "platform/unique_fd.h"

namespace {

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: install-worker-launcher-stand-in WORKER REQUEST\n", stderr);
    return 2;
  }
  auto program = install_worker::WorkerProgram::open(argv[1]);
  if (!program) {
    std::fputs((program.error() + "\n").c_str(), stderr);
    return 2;
  }
  std::ifstream file(argv[2], std::ios::binary);
  const std::string payload((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
  auto request = install_worker::decode_request(payload);
  if (!request) {
    std::fputs((request.error() + "\n").c_str(), stderr);
    return 2;
  }

  // The worker is started from a thread that ends once the job's download
  // is under way, well after the worker has asked to be killed with its
  // parent: the kernel takes for that parent the thread that started it.
  std::mutex mutex;
  std::condition_variable changed;
  std::shared_ptr<install_worker::ReadyWorker> ready;
  bool tried = false;
  bool under_way = false;
  platform::Thread starter =
      platform::spawn_thread("starts ahead", platform::kJobThreadStackBytes, [&] {
        auto started = install_worker::start_install_worker(**program);
        std::unique_lock lock(mutex);
        if (started) ready = std::move(started).value();
        tried = true;
        changed.notify_all();
        changed.wait(lock, [&] { return under_way; });
      });
  const auto end_starter = [&] {
    {
      const std::lock_guard lock(mutex);
      under_way = true;
    }
    changed.notify_all();
    starter.join();
  };
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return tried; });
  }
  if (!ready) {
    end_starter();
    return 2;
  }
  say("started");
  // Only a parent hears of a stop: the test reads it here before it ends
  // this launcher under a worker it knows is stopped. The state stays for
  // the job's own wait.
  platform::spawn_thread("stop watch", platform::kJobThreadStackBytes, [] {
    siginfo_t stopped{};
    while (::waitid(P_ALL, 0, &stopped, WSTOPPED | WNOWAIT) != 0) {
      if (errno != EINTR) return;
    }
    say("stopped " + std::to_string(stopped.si_pid));
  }).detach();

  const std::atomic<bool> never_cancelled{false};
  engine::JobContext context{never_cancelled, [&](const engine::Progress& progress) {
                               if (progress.phase != engine::ProgressPhase::Downloading) return;
                               if (starter.joinable()) {
                                 end_starter();
                                 say("starter ended");
                               }
                               say("downloaded " + std::to_string(progress.done));
                             }};
  engine::BandwidthLimiter limiter(request->download_cap);
  // Never raised: nothing here stops the job or changes its cap.
  const platform::UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  const install_worker::WorkerEnd end = install_worker::run_in_worker(
      **program, std::move(ready), *request, context, &limiter, wake.get());
  if (starter.joinable()) end_starter();
  say(std::string("ended ") + (end.result ? "0" : "1"));
  return 0;
}
