// An install worker whose launcher ends under it. The launcher is a program
// of its own here (install-worker-launcher-stand-in), which the test kills
// while its worker installs from the local world, stopped or at work; the
// worker then comes back to the test, which collects it and reads how it
// ended.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>

#include "engine/install_lock.h"
#include "engine/state_files.h"
#include "install_worker/client.h"
#include "install_worker/serve.h"
#include "install_worker/wire.h"
#include "launcher/install/engine_context.h"
#include "platform/process.h"
#include "platform/process_handle.h"
#include "platform/unique_fd.h"
#include "testsupport/temp_folder.h"
#include "worker_processes.h"
#include "world_jobs_fixture.h"

namespace launcher {
namespace {

using testing::WorldJobs;

// While it lives, what this process's children leave behind when they end
// comes back to it: the worker of a stand-in launcher the test has killed.
class CollectingOrphans {
 public:
  CollectingOrphans() {
    (void)::prctl(PR_GET_CHILD_SUBREAPER, &before_);
    (void)::prctl(PR_SET_CHILD_SUBREAPER, 1);
  }
  ~CollectingOrphans() { (void)::prctl(PR_SET_CHILD_SUBREAPER, before_); }
  CollectingOrphans(const CollectingOrphans&) = delete;
  CollectingOrphans& operator=(const CollectingOrphans&) = delete;

 private:
  int before_ = 0;
};

// The install worker whose parent is `parent`, if it has one.
std::optional<pid_t> worker_of(pid_t parent) {
  const std::vector<testing::WorkerProcess> found = testing::install_workers_of(parent);
  if (found.empty()) return std::nullopt;
  return found.front().pid;
}

// A stand-in's worker, watched from the start; once its launcher is gone
// it is this process's child (CollectingOrphans). Killed and collected at
// the end of the test if it still runs then, once its launcher is gone.
class OrphanedWorker {
 public:
  explicit OrphanedWorker(pid_t pid) : pid_(pid), watch_(platform::ProcessHandle::of(pid)) {}
  ~OrphanedWorker() {
    if (!watch_ || collected_) return;
    (void)watch_->kill();
    (void)collect();
  }
  OrphanedWorker(const OrphanedWorker&) = delete;
  OrphanedWorker& operator=(const OrphanedWorker&) = delete;

  pid_t pid() const { return pid_; }
  bool watched() const { return watch_.has_value(); }

  // How it ended, once it has within `limit`; none when it runs on.
  std::optional<platform::ExitStatus> ended_within(std::chrono::milliseconds limit) {
    if (!watch_ || !watch_->ended_within(limit)) return std::nullopt;
    return collect();
  }

 private:
  std::optional<platform::ExitStatus> collect() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0) {
      if (errno != EINTR) return std::nullopt;
    }
    collected_ = true;
    return platform::ExitStatus{status};
  }

  pid_t pid_;
  base::Result<platform::ProcessHandle, platform::OsError> watch_;
  bool collected_ = false;
};

// The stand-in launcher running `request`, and what it says.
class StandInLauncher {
 public:
  explicit StandInLauncher(const install_worker::WorkerRequest& request) {
    const std::filesystem::path request_file = folder_.path() / "request";
    testsupport::write_file(request_file, install_worker::encode_request(request));
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) != 0) return;
    lines_.reset(ends[0]);
    const platform::UniqueFd theirs(ends[1]);
    platform::ProcessSpec spec;
    spec.program = QN_LAUNCHER_STAND_IN;
    spec.arguments = {QN_INSTALL_WORKER, request_file.string()};
    spec.output_fd = theirs.get();
    auto started = platform::start_process(spec);
    if (started) process_ = std::move(started).value();
  }
  ~StandInLauncher() { end(); }
  StandInLauncher(const StandInLauncher&) = delete;
  StandInLauncher& operator=(const StandInLauncher&) = delete;

  bool started() const { return process_ != nullptr; }
  pid_t pid() const { return process_->id(); }

  // Reads what it says up to a line that starts with `start`: that line,
  // or none once it has said everything.
  std::optional<std::string> said(std::string_view start) {
    while (true) {
      for (std::size_t end = heard_.find('\n'); end != std::string::npos; end = heard_.find('\n')) {
        std::string line = heard_.substr(0, end);
        heard_.erase(0, end + 1);
        if (line.starts_with(start)) return line;
      }
      char chunk[4096];
      const ssize_t got = ::read(lines_.get(), chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return std::nullopt;
      heard_.append(chunk, static_cast<std::size_t>(got));
    }
  }

  // Kills it and collects it: it is gone once this returns.
  void end() {
    if (!process_ || ended_) return;
    ended_ = true;
    (void)::kill(process_->id(), SIGKILL);
    (void)process_->wait();
  }

 private:
  testsupport::TempFolder folder_;
  platform::UniqueFd lines_;
  std::unique_ptr<platform::ChildProcess> process_;
  std::string heard_;
  bool ended_ = false;
};

// The install of what `w`'s check offered, as the launcher asks its worker.
install_worker::WorkerRequest install_request(WorldJobs& w) {
  auto config = engine_context(w.st());
  EXPECT_TRUE(config) << config.error();
  return install_worker::worker_request(install_worker::WorkerJob::Apply, *config, "pre-alpha",
                                        w.st().install.last_check());
}

TEST(LauncherEnd, TheWorkerOutlivesTheThreadThatStartedIt) {
  // Under a cap, so that the job still has most of its download ahead of
  // it once the thread is gone.
  LauncherSettings settings = default_settings();
  settings.bandwidth_limit = std::uint64_t{2} * 1024 * 1024;
  WorldJobs w(false, std::move(settings));
  ASSERT_TRUE(w.ready());
  ASSERT_EQ(w.refreshed().action, ViewAction::Apply);
  StandInLauncher launcher(install_request(w));
  ASSERT_TRUE(launcher.started());
  ASSERT_TRUE(launcher.said("started"));
  ASSERT_TRUE(launcher.said("starter ended"));
  EXPECT_EQ(launcher.said("ended "), "ended 0") << "the worker ended with its starting thread";
  auto current = engine::read_pointer(w.channel_root(), engine::Pointer::Current);
  ASSERT_TRUE(current);
  EXPECT_EQ(*current, 120u);
}

TEST(LauncherEnd, TheWorkerIsKilledAsItsLauncherEndsAndTheInstallIsFree) {
  struct Case {
    const char* name;
    // Stopped (SIGSTOP) while its download is held at the server, else at
    // work under a cap of 2 MiB/s, from a server four times as fast.
    bool stopped;
  };
  for (const Case c : {Case{"stopped", true}, Case{"downloading under a cap", false}}) {
    SCOPED_TRACE(c.name);
    constexpr std::uint64_t kCap = std::uint64_t{2} * 1024 * 1024;
    LauncherSettings settings = default_settings();
    if (!c.stopped) settings.bandwidth_limit = kCap;
    WorldJobs w(false, std::move(settings));
    ASSERT_TRUE(w.ready());
    ASSERT_EQ(w.refreshed().action, ViewAction::Apply);
    const manifest::Manifest m = w.st().install.last_check()->manifest;
    std::string pack = WorldJobs::blob_of(m, "data/paks/core.pak");
    if (c.stopped) {
      w.world().downloads().hold(pack);
    } else {
      // Paced all the same, so that the server sends, and counts, in
      // pieces of 160 KiB.
      pack = w.pace(m, "data/paks/core.pak", 4 * kCap);
    }
    const CollectingOrphans collecting;
    // Before its launcher, so that the launcher ends first whatever fails.
    std::optional<OrphanedWorker> orphan;
    StandInLauncher launcher(install_request(w));
    ASSERT_TRUE(launcher.started());
    ASSERT_TRUE(launcher.said("started"));
    const std::optional<pid_t> found = worker_of(launcher.pid());
    ASSERT_TRUE(found);
    OrphanedWorker& worker = orphan.emplace(*found);
    ASSERT_TRUE(worker.watched());

    if (c.stopped) {
      ASSERT_TRUE(w.world().downloads().wait_until_held(pack));
      ASSERT_EQ(::kill(worker.pid(), SIGSTOP), 0);
      // A stopped worker runs nothing: not the end of its socket either.
      ASSERT_EQ(launcher.said("stopped"), "stopped " + std::to_string(worker.pid()));
    } else {
      while (true) {
        const std::optional<std::string> line = launcher.said("downloaded ");
        ASSERT_TRUE(line) << "the job ended before its download was under way";
        if (std::stoull(line->substr(11)) >= std::uint64_t{256} * 1024) break;
      }
    }
    ASSERT_FALSE(engine::lock_install(w.channel_root())) << "the worker holds no lock";

    launcher.end();
    const std::uint64_t sent = w.world().downloads().bytes_sent(pack);
    const std::optional<platform::ExitStatus> ended = worker.ended_within(std::chrono::minutes(1));
    ASSERT_TRUE(ended) << "the worker outlived its launcher";
    // Ended as its launcher ended, whatever it was doing: killed, or, as the
    // system closes a launcher's files before it sends the signal, ended on
    // the spot by a worker at work that read the end of its socket first.
    // Nothing of its job ran on either way, and its downloads ended with
    // it. A stopped worker reads nothing: only the kill ends it.
    const bool killed = ended->signal() == SIGKILL;
    const bool ended_on_the_spot =
        ended->exited() && ended->exit_code() == install_worker::kLauncherGoneExit;
    EXPECT_TRUE(killed || (!c.stopped && ended_on_the_spot)) << "exit code " << ended->code();
    std::cout << c.name << ": bytes sent after the launcher's end: "
              << w.world().downloads().bytes_sent(pack) - sent << "\n";
    EXPECT_TRUE(engine::lock_install(w.channel_root())) << "the install is still locked";
    if (c.stopped) w.world().downloads().release(pack);
  }
}

// A worker knows its launcher by the process id it is given. While that is
// its parent it takes its job (a repair of nothing installed, answered at
// once); when it has another parent, its launcher ended before the worker
// could ask to be killed with it, and it ends at once without a word.
TEST(LauncherEnd, AWorkerWhoseLauncherEndedBeforeItBeganEndsAtOnce) {
  testing::CoreFixture f;
  auto config = engine_context(f.shared());
  ASSERT_TRUE(config) << config.error();
  const std::string request = install_worker::worker_frame(
      install_worker::WorkerFrame::Request,
      install_worker::encode_request(install_worker::worker_request(
          install_worker::WorkerJob::Repair, *config, "pre-alpha", std::nullopt)));
  // A launcher that has ended: its process is gone and collected.
  platform::ProcessSpec ended_spec;
  ended_spec.program = "/bin/true";
  auto ended_launcher = platform::start_process(ended_spec);
  ASSERT_TRUE(ended_launcher) << ended_launcher.error().text();
  ASSERT_TRUE((*ended_launcher)->wait());

  struct Case {
    const char* name;
    pid_t launcher;
    bool answers;
  };
  for (const Case c : {Case{"its launcher runs", ::getpid(), true},
                       Case{"its launcher has ended", (*ended_launcher)->id(), false}}) {
    SCOPED_TRACE(c.name);
    int ends[2] = {-1, -1};
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    // Held open all along: the end of its socket is not what ends it.
    const platform::UniqueFd launcher_end(ends[0]);
    std::unique_ptr<platform::ChildProcess> worker;
    {
      const platform::UniqueFd worker_end(ends[1]);
      platform::ProcessSpec spec;
      spec.program = QN_INSTALL_WORKER;
      spec.arguments = {QN_VERSION, std::to_string(c.launcher)};
      spec.input_fd = worker_end.get();
      spec.output_fd = worker_end.get();
      auto started = platform::start_process(spec);
      ASSERT_TRUE(started) << started.error().text();
      worker = std::move(started).value();
    }
    // A worker that has ended meanwhile takes none of it.
    (void)::send(launcher_end.get(), request.data(), request.size(), MSG_NOSIGNAL);
    install_worker::WorkerFrameReader reader;
    std::optional<install_worker::WorkerFrame> answer;
    while (!answer) {
      char chunk[4096];
      const ssize_t got = ::recv(launcher_end.get(), chunk, sizeof chunk, 0);
      if (got <= 0) break;
      reader.add(std::string_view(chunk, static_cast<std::size_t>(got)));
      auto frame = reader.next();
      ASSERT_TRUE(frame) << frame.error();
      if (*frame) answer = (*frame)->tag;
    }
    const platform::ExitStatus status = worker->wait().value();
    if (c.answers) {
      EXPECT_EQ(answer, install_worker::WorkerFrame::Failed) << "not installed";
      EXPECT_TRUE(status.success()) << "exit code " << status.code();
    } else {
      EXPECT_FALSE(answer) << "a worker without its launcher took a job";
      EXPECT_EQ(status.code(), static_cast<std::uint32_t>(install_worker::kLauncherGoneExit));
    }
  }
}

}  // namespace
}  // namespace launcher
