// The launcher's own install job of a 1 GiB build of 64 files from a
// loopback server, started by the page's `primary` command, against the
// install engine applying the same kept check directly, as the job's
// worker applies it, seven rounds each, taking turns. While the job runs,
// this program's main thread acts as the window's: it asks for the main
// view every millisecond, as the page does on each view event, and the
// longest gap between two of its ticks is how long the job ever kept it
// waiting. Beside that, this process's memory at rest before the first job
// and after each job has ended, as the launcher would stand idle after an
// install: nothing is handed back by the benchmark. That
// figure counts the loopback server too, which lives in this process and
// keeps what it served; bench_install_window reads the launcher's own
// process, with the servers outside it, and its figure is the goal's.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "gateway/session_store.h"
#include "install_site.h"
#include "launcher/install/install_jobs.h"
#include "launcher/page/events.h"
#include "launcher/settings/settings.h"
#include "launcher/top/commands.h"
#include "launcher/top/shared.h"
#include "platform/heap.h"
#include "system/computer.h"

namespace {

using namespace engine::bench;

constexpr int kFiles = 64;
constexpr std::uint64_t kFileSize = kFileBytes / kFiles;  // 16 MiB

// The window as the job sees it: events go nowhere.
class SilentApp final : public launcher::AppLink {
 public:
  base::Result<void, std::string> emit(std::string_view, std::string_view) const override {
    return {};
  }
  base::Result<void, std::string> minimize_main() const override { return {}; }
  base::Result<void, std::string> exit(int) const override { return {}; }
};

struct JobRun {
  double seconds = 0;
  double longest_gap_ms = 0;   // between two ticks, the 1 ms pause included
  double longest_call_ms = 0;  // inside the view query, waiting on the job
};

JobRun launcher_job(Site& site, const Site::Published& build, const std::filesystem::path& data) {
  launcher::LauncherSettings settings = launcher::default_settings();
  settings.channel = "dev";
  auto st = std::make_shared<launcher::Shared>(
      data, std::make_unique<gateway::MemoryStore>(), launcher::make_limiter(0),
      std::make_unique<qn::system::LinuxComputer>(qn::system::LinuxPlaces{}), settings, nullptr);
  st->install.replace_trusted_keys(*manifest::trusted_keys({site.signer.public_key_text()}));
  // The job runs in the install worker, as the launcher runs it: the one
  // this build made, found as the launcher finds it beside its program.
  launcher::find_install_worker(
      st->core, st->install,
      std::filesystem::path(QN_INSTALL_WORKER).parent_path() / "quennith-launcher");
  // Nothing seen of a current build: the job looks at every place itself,
  // as after a check that found none.
  st->install.keep_check(
      engine::CheckedManifest{build.manifest, build.url, build.signature, engine::CurrentLends{}});
  // The check that offers an install starts the worker ahead of the press.
  launcher::ready_install_worker(st->install);
  launcher::set_view(
      nullptr, st->page,
      launcher::View{launcher::ViewState::NeedsInstall, "", launcher::ViewButton::Install,
                     launcher::ViewAction::Apply, false, std::nullopt});
  const launcher::AppHandle app = std::make_shared<SilentApp>();

  const auto start = Clock::now();
  (void)launcher::invoke_handler(app, st, "primary", "{}");
  auto last_tick = Clock::now();
  JobRun run;
  const auto ms = [](Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
  };
  while (st->jobs.job_running()) {
    const auto asked = Clock::now();
    (void)launcher::invoke_handler(app, st, "view", "{}");
    const auto now = Clock::now();
    run.longest_call_ms = std::max(run.longest_call_ms, ms(now - asked));
    run.longest_gap_ms = std::max(run.longest_gap_ms, ms(now - last_tick));
    last_tick = now;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  run.seconds = seconds_since(start);
  const launcher::View ended = st->page.view();
  if (ended.state != launcher::ViewState::Ready) {
    const std::string state(launcher::page_name(ended.state));
    std::fprintf(stderr, "the install job ended in %s: %s\n", state.c_str(), ended.text.c_str());
    std::exit(1);
  }
  return run;
}

}  // namespace

int main() {
  // One heap for every thread, as the launcher has it, for the job and the
  // engine alone.
  platform::use_one_heap();
  BenchDir dir;
  const auto blobs = dir.path() / "blobs";
  Site site;
  std::filesystem::create_directories(blobs);
  std::vector<BuildFile> files;
  for (int i = 0; i < kFiles; ++i) {
    files.push_back(make_build_file(blobs, "Game/Content/pak" + std::to_string(i) + ".pak",
                                    kFileSize, static_cast<std::uint64_t>(i)));
  }
  const Site::Published build = site.publish(1, files);
  ::setenv("QN_DL_BASE", site.server.url("/").c_str(), 1);

  // What the launcher's job is handed (launcher_job keeps the same), which
  // the engine alone installs too.
  const engine::CheckedManifest kept{build.manifest, build.url, build.signature,
                                     engine::CurrentLends{}};
  constexpr int kRounds = 7;
  std::vector<double> engine_times, job_times, rest_after;
  const long rest_before = status_kib("VmRSS");
  double longest_gap = 0;
  double longest_call = 0;
  for (int round = 0; round < kRounds; ++round) {
    const auto install = dir.path() / "engine" / "client";
    // The worker's own work: the apply of the check the job is handed.
    const engine::EngineConfig config = site.config(install);
    const double applied = job_timed("apply", [&](engine::JobContext& job) {
      return engine::apply_build(config, "dev", kept, job);
    });
    std::filesystem::remove_all(install.parent_path());

    const auto data = dir.path() / "launcher";
    const JobRun job = launcher_job(site, build, data);
    std::filesystem::remove_all(data);
    rest_after.push_back(static_cast<double>(status_kib("VmRSS") - rest_before) / 1024.0);
    engine_times.push_back(applied);
    job_times.push_back(job.seconds);
    longest_gap = std::max(longest_gap, job.longest_gap_ms);
    longest_call = std::max(longest_call, job.longest_call_ms);
    std::printf(
        "round %d: engine::apply_build %.2f s, the launcher's install job %.2f s, "
        "longest main-thread gap %.1f ms, longest view query %.1f ms, at rest %+.1f MiB (load "
        "%s)\n",
        round + 1, applied, job.seconds, job.longest_gap_ms, job.longest_call_ms, rest_after.back(),
        load_text().c_str());
  }
  print_runs("engine::apply_build", engine_times);
  print_runs("the launcher's install job", job_times);
  print_ratio("install job / engine::apply_build", job_times, engine_times, "<= 1.1x");
  std::printf(
      "longest gap between main-thread ticks: %.1f ms (goal <= 50 ms), of which at most "
      "%.1f ms inside a view query\n",
      longest_gap, longest_call);
  std::printf(
      "this process (the loopback server included) at rest after the jobs, above rest before "
      "the first: min %.1f MiB, median %.1f MiB, max %.1f MiB (the launcher's own: "
      "bench_install_window)\n",
      minimum(rest_after), median(rest_after),
      *std::max_element(rest_after.begin(), rest_after.end()));
  return 0;
}
