#pragma once

// The launcher's start-up, in the order it must happen: the main thread's
// name, the data folder, the stored settings and the first log line; the
// start at sign-in; a launcher update chosen for this start; the download
// cap; the gateway; the shared state; then the window.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "gateway/gateway.h"
#include "launcher/core/app_link.h"
#include "launcher/jobs/job_runner.h"
#include "launcher/launcher_update/updater.h"
#include "launcher/settings/settings.h"
#include "launcher/top/shared_ref.h"
#include "platform/environment.h"
#include "platform/thread.h"

namespace launcher {

// What the first steps of start-up settle, for the steps that follow.
struct StartupState {
  std::filesystem::path data_dir;
  LauncherSettings settings;
};

// Names the calling thread "main", finds the data folder, reads the
// settings and logs the first line. Ends the process with a message when
// there is no folder the launcher may keep its data in.
StartupState begin_startup(const platform::Environment& env);

// True when one argument, the program's own path included, is exactly
// "--at-sign-in".
bool started_at_sign_in(const std::vector<std::string>& args);

// The steps of installing a launcher update at this start, as seams so
// that each outcome can be tried.
struct UpdateOnStartSteps {
  std::function<base::Result<UpdaterConfig, std::string>(const std::filesystem::path& data_dir,
                                                         std::string_view launcher_feed)>
      config;
  std::function<bool(const std::filesystem::path& launcher_dir)> chosen;
  std::function<base::Result<std::optional<KeptUpdate>, UpdaterError>(const UpdaterConfig&)> resume;
  // Whether the game runs on any channel; the error is that of making the
  // engine configuration.
  std::function<base::Result<bool, std::string>(const StartupState&)> game_running;
  std::function<base::Result<void, UpdaterError>(const UpdaterConfig&, const KeptUpdate&)>
      start_installer;
};
UpdateOnStartSteps real_update_on_start_steps();

// True when the installer was started: the launcher then ends before any
// window opens.
bool install_update_on_start(const StartupState& state, const UpdateOnStartSteps& steps);

// The gateway the launcher talks to, and the notices that choosing it gave,
// in order. No gateway when not even the production one could be made.
struct GatewayChoice {
  std::optional<gateway::Gateway> gateway;
  std::vector<std::string> notices;
};
GatewayChoice choose_gateway(const platform::Environment& env, const LauncherSettings& settings,
                             const gateway::GatewayOptions& options = {});

// What the window needs from start-up.
struct Launch {
  SharedRef st;
  bool at_sign_in = false;
};

// Every step before the window, in order. None when a launcher update was
// handed to its installer.
std::optional<Launch> prepare_launch(const std::vector<std::string>& args,
                                     const platform::Environment& env,
                                     const UpdateOnStartSteps& steps);

// Starts one thread of the set-up hook: the restore, a session job
// (job_kind.h) that holds the flag the hook took, or one of the long-lived
// cycles (the runner's kinds, job_runner.h).
using ThreadStarter =
    std::function<void(std::string name, ThreadKind kind, platform::ThreadBody body)>;

// The shell's set-up hook, once the window exists: the session restore
// (when it can take the job flag), the world strip, the access watch, the
// launcher-update and the news threads, in this order, on the runner in
// `Shared::jobs`; then, at a start at sign-in, the window is minimized.
void app_setup(bool at_sign_in, const AppHandle& app, const SharedRef& st,
               const ThreadStarter& start);
void app_setup(bool at_sign_in, const AppHandle& app, const SharedRef& st);

}  // namespace launcher
