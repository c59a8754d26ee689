#pragma once

// What the core's tests run against: a real data folder under a temporary
// folder, a Shared as start-up builds it, and a window stand-in that records
// what the core asked of it.

#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gateway/gateway.h"
#include "gateway/session_store.h"
#include "launcher/core/app_link.h"
#include "launcher/core/log.h"
#include "launcher/install/install_jobs.h"
#include "launcher/top/commands.h"
#include "launcher/top/shared.h"
#include "platform/testsupport/map_environment.h"
#include "system/computer.h"
#include "testsupport/temp_folder.h"
#include "view_states_print.h"

namespace launcher::testing {

struct Emitted {
  std::string event;
  std::string payload;
  bool operator==(const Emitted&) const = default;
};

class RecordingApp final : public AppLink {
 public:
  // Runs inside emit, before the event is recorded: a test looks at Shared
  // there as a page that queries on receipt of the event would.
  std::function<void(const Emitted&)> on_emit;

  base::Result<void, std::string> emit(std::string_view event,
                                       std::string_view payload_json) const override {
    Emitted e{std::string(event), std::string(payload_json)};
    if (on_emit) on_emit(e);
    {
      std::lock_guard hold(mutex_);
      emitted_.push_back(std::move(e));
    }
    changed_.notify_all();
    return {};
  }
  base::Result<void, std::string> minimize_main() const override {
    std::lock_guard hold(mutex_);
    ++minimized_;
    return {};
  }
  base::Result<void, std::string> exit(int code) const override {
    std::lock_guard hold(mutex_);
    exits_.push_back(code);
    if (refuses_exits_) return base::fail(std::string("the shell is ending"));
    return {};
  }
  // From now on the exit is asked for and refused, as by a shell already
  // ending: the launcher then ends by itself.
  void refuse_exits() {
    std::lock_guard hold(mutex_);
    refuses_exits_ = true;
  }

  std::vector<Emitted> emitted() const {
    std::lock_guard hold(mutex_);
    return emitted_;
  }
  // Waits until what was emitted so far satisfies `done`: for a thing a
  // long-lived thread does, or one in the middle of a job. False when it
  // has not within two minutes.
  bool wait_until(const std::function<bool(const std::vector<Emitted>&)>& done) const {
    std::unique_lock hold(mutex_);
    return changed_.wait_for(hold, std::chrono::minutes(2), [&] { return done(emitted_); });
  }
  // Until `count` events (of `event`, when named) have been emitted.
  bool wait_for_events(std::size_t count, std::string_view event = {}) const {
    return wait_until([&](const std::vector<Emitted>& emitted) {
      std::size_t seen = 0;
      for (const Emitted& e : emitted) seen += event.empty() || e.event == event ? 1 : 0;
      return seen >= count;
    });
  }
  int minimized() const {
    std::lock_guard hold(mutex_);
    return minimized_;
  }
  std::vector<int> exits() const {
    std::lock_guard hold(mutex_);
    return exits_;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  mutable std::vector<Emitted> emitted_;
  mutable int minimized_ = 0;
  mutable std::vector<int> exits_;
  bool refuses_exits_ = false;
};

// A gateway on this machine at a port nothing listens on; the tests that use
// it never send a request.
inline std::shared_ptr<const gateway::Gateway> local_gateway(
    std::string_view address = "http://127.0.0.1:9/", const gateway::GatewayOptions& options = {}) {
  auto made = gateway::new_gateway(address, options);
  if (!made) return nullptr;
  return std::make_shared<const gateway::Gateway>(std::move(made).value());
}

// Checks made by a refresh go to a port on this machine that nothing
// listens on, never to the built-in download server.
inline bool keep_downloads_local() {
  static const bool done = ::setenv("QN_DL_BASE", "http://127.0.0.1:9/", 0) == 0;
  return done;
}

// This computer as the tests see it: the autostart folder, the graphics
// and the PCI ID list under `root`, no web view (a test program loads no
// WebKit), and the system's own os-release and C++ runtime.
inline qn::system::LinuxPlaces test_places(const std::filesystem::path& root) {
  qn::system::LinuxPlaces places = qn::system::this_linux(platform::MapEnvironment());
  places.autostart_folder = root / "config" / "autostart";
  places.drm_folder = root / "drm";
  places.pci_id_lists = {root / "pci.ids"};
  return places;
}

class CoreFixture {
 public:
  explicit CoreFixture(std::shared_ptr<const gateway::Gateway> gw = nullptr,
                       LauncherSettings settings = default_settings())
      : local_(keep_downloads_local()),
        recorder_(std::make_shared<RecordingApp>()),
        app_(recorder_),
        st_(std::make_shared<Shared>(
            temp_.path(), std::make_unique<gateway::MemoryStore>(),
            make_limiter(settings.bandwidth_limit),
            std::make_unique<qn::system::LinuxComputer>(test_places(temp_.path())),
            std::move(settings), std::move(gw))) {
#ifdef QN_INSTALL_WORKER
    // The jobs run in this build's install worker, as in the program,
    // found as the program finds its own: beside the launcher's program.
    use_worker_beside(std::filesystem::path(QN_INSTALL_WORKER).parent_path());
#endif
  }
  CoreFixture(const CoreFixture&) = delete;
  CoreFixture& operator=(const CoreFixture&) = delete;

  // No thread the core started outlives the test: each is waited for, the
  // cycles woken from their waits.
  ~CoreFixture() {
    st_->jobs.stop();
    EXPECT_EQ(st_->jobs.live_threads(), 0u) << "threads of the core outlived the test";
  }

  // Takes the install worker in `folder` for every later job, as a launcher
  // whose program is in that folder does at its start.
  void use_worker_beside(const std::filesystem::path& folder) {
    find_install_worker(st_->core, st_->install, folder / "quennith-launcher");
  }

  // Waits until every job and one-shot thread the core started has ended.
  void idle() {
    st_->jobs.wait_until_idle();
  }
  // Waits until no job runs (a started game's exit watch may).
  void jobs_done() {
    st_->jobs.wait_for_jobs();
  }

  const std::filesystem::path& data_dir() const {
    return temp_.path();
  }
  RecordingApp& recorder() {
    return *recorder_;
  }
  const AppHandle& app() const {
    return app_;
  }
  const SharedRef& st() const {
    return st_;
  }
  Shared& shared() {
    return *st_;
  }

  // The log's messages, without their time stamps.
  std::vector<std::string> log_messages() const {
    std::vector<std::string> messages;
    const std::string log = testsupport::read_file(log_file(temp_.path()));
    std::size_t at = 0;
    while (at < log.size()) {
      std::size_t end = log.find('\n', at);
      if (end == std::string::npos) end = log.size();
      messages.push_back(log.substr(at + 21, end - at - 21));
      at = end + 1;
    }
    return messages;
  }

 private:
  bool local_;
  testsupport::TempFolder temp_;
  std::shared_ptr<RecordingApp> recorder_;
  AppHandle app_;
  SharedRef st_;
};

// Runs a command as the page invokes it; a name the core does not handle
// answers "<not handled>".
inline CommandReply run(CoreFixture& f, std::string_view name, std::string_view args = "{}") {
  auto reply = invoke_handler(f.app(), f.st(), name, args);
  if (!reply) return CommandReply::error("<not handled>");
  return *reply;
}

}  // namespace launcher::testing
