// The self-update thread: it brings back what an earlier run kept, checks
// the feed at once and then every six hours or when asked, and keeps the
// newest release's verified installer ready in updates.

#include <chrono>

#include "launcher/core/log.h"
#include "launcher/jobs/job_runner.h"
#include "launcher/launcher_update/updater.h"
#include "launcher/page/events.h"
#include "updater/feed.h"
#include "wording/wording.h"

namespace launcher {
namespace {

constexpr std::chrono::seconds kCyclePeriod{21600};
// Bounds how long an asked check waits for the thread to notice it: about one second.
constexpr std::chrono::seconds kCheckNowPoll{1};
// At most about four progress notices a second, as 1000 / 250 = 4.
constexpr std::chrono::milliseconds kProgressPace{250};

void download_found(const AppHandle& app, UpdateCycleRooms rooms, const UpdaterConfig& config,
                    const updater::FoundRelease& found) {
  LauncherUpdateRoom& update = rooms.room<LauncherUpdateRoom>();
  const std::filesystem::path& data_dir = rooms.room<CoreRoom>().data_dir;
  const std::optional<KeptUpdate> kept = clone_kept_update(update);
  // A release that is already kept is not downloaded again. The whole release is compared, not
  // just its version string.
  if (kept && kept->release == found.release) return;
  const std::string& version = found.release.version;
  log_line(data_dir, "launcher update: " + version + " found; downloading");
  UpdateProgressSink sink{app, &update, version, {}, &platform::system_clock()};
  // One second back is more than the 250 ms pace, so the first progress call is shown at once.
  sink.last_report = sink.clock->monotonic_now() - std::chrono::seconds(1);
  auto downloaded =
      updater::download_update(config, found, [&](std::uint64_t done, std::uint64_t total) {
        on_update_download_progress(sink, done, total);
      });
  if (downloaded) {
    log_line(data_dir, "launcher update: " + version + " downloaded and verified");
    publish_ready_update(app, rooms, config.launcher_dir, std::move(downloaded).value());
    return;
  }
  // An error kind without a notice of its own still sets an empty view below; otherwise the
  // downloading notice would stay on the page after the download has ended.
  log_line(data_dir, "launcher update: " + version + ": " + downloaded.error().message());
  // The newer release's failure is what the notice tells, even while an
  // older update stays kept: a ready notice for the older one would hide it.
  set_update(app, update, update_error_view(downloaded.error()).value_or(UpdateView{}));
}

}  // namespace

void on_update_download_progress(UpdateProgressSink& sink, std::uint64_t done,
                                 std::uint64_t total) {
  const platform::MonotonicTime now = sink.clock->monotonic_now();
  // The final call passes whatever the pace: 100 ms after a report, 3 of 10 bytes is dropped but
  // 10 of 10 is shown.
  if (now - sink.last_report < kProgressPace && done != total) return;
  sink.last_report = now;
  UpdateView view;
  view.state = UpdateState::Downloading;
  view.text = wording::text_with("update_downloading", {{"version", sink.version},
                                                        {"done", wording::format_size(done)},
                                                        {"total", wording::format_size(total)}});
  // An unknown total of 0 leaves progress unset and avoids dividing by zero. The cap turns 12 of
  // 10 into 1.0 rather than 1.2.
  if (total > 0) {
    view.progress = std::min(1.0, static_cast<double>(done) / static_cast<double>(total));
  }
  set_update(sink.app, *sink.room, std::move(view));
}

// Three outcomes: an error is logged and shown if its kind has a notice, an empty result means
// nothing was kept and passes silently, and a kept update is published as if just downloaded.
void resume_update_at_start(const AppHandle& app, UpdateCycleRooms rooms) {
  const std::optional<UpdaterConfig> config = load_updater_config(rooms);
  if (!config) return;
  auto kept = updater::resume_kept_update(*config);
  if (!kept) {
    log_line(rooms.room<CoreRoom>().data_dir,
             "launcher update kept from before: " + kept.error().message());
    if (auto view = update_error_view(kept.error())) {
      set_update(app, rooms.room<LauncherUpdateRoom>(), std::move(*view));
    }
    return;
  }
  if (*kept) publish_ready_update(app, rooms, config->launcher_dir, std::move(**kept));
}

void run_update_cycle(const AppHandle& app, UpdateCycleRooms rooms) {
  // Loaded anew for each cycle, so a changed feed setting or rate limiter applies from the next
  // check without a restart.
  const std::optional<UpdaterConfig> config = load_updater_config(rooms);
  if (!config) return;
  LauncherUpdateRoom& update = rooms.room<LauncherUpdateRoom>();
  const std::filesystem::path& data_dir = rooms.room<CoreRoom>().data_dir;
  auto outcome = updater::check_feed(*config);
  if (!outcome) {
    log_line(data_dir, "launcher update: " + outcome.error().message());
    // With an update kept, a failed check goes to the log only, and the notice for the kept update
    // stays usable.
    const bool kept = update.has_kept_update();
    if (!kept) {
      // Errors that have a notice replace whatever is shown. The silent kinds go through
      // settle_no_update, which leaves a notice in any state but None alone.
      if (auto view = update_error_view(outcome.error())) {
        set_update(app, update, std::move(*view));
      } else {
        settle_no_update(app, update, no_update_view(outcome.error()));
      }
    }
    return;
  }
  switch (outcome->kind) {
    case updater::FeedOutcome::Kind::Newest:
      log_line(data_dir, "launcher update: this launcher is the newest");
      settle_no_update(app, update, up_to_date_view());
      return;
    case updater::FeedOutcome::Kind::Older:
      log_line(data_dir, "launcher update: the feed names " + outcome->version +
                             ", older than this launcher; ignored");
      // Nothing newer than this launcher is published: it is up to date.
      settle_no_update(app, update, up_to_date_view());
      return;
    case updater::FeedOutcome::Kind::Found:
      download_found(app, rooms, *config, *outcome->found);
      return;
  }
}

void run_asked_update_cycle(const AppHandle& app, UpdateCycleRooms rooms) {
  run_update_cycle(app, rooms);
  // A cycle that finds what the notice already says changes nothing and so
  // tells nothing; a check someone asked for tells its outcome all the same,
  // so that the page can say the look is over.
  LauncherUpdateRoom& update = rooms.room<LauncherUpdateRoom>();
  set_update(app, update, update.view());
}

// Polls in steps of kCheckNowPoll until the period is over; pause returns true when the thread
// should stop. A request that arrives during the very last pause stays set, so the next wait
// returns Asked on its first pass.
UpdateWaitEnd wait_for_next_update_cycle(LauncherUpdateRoom& room, platform::Clock& clock,
                                         const std::function<bool(std::chrono::seconds)>& pause) {
  const platform::MonotonicTime deadline = clock.monotonic_now() + kCyclePeriod;
  while (clock.monotonic_now() < deadline) {
    // Looked at before pausing, so a check asked for while the previous cycle ran starts without
    // delay.
    if (room.take_check_request()) return UpdateWaitEnd::Asked;
    if (pause(kCheckNowPoll)) return UpdateWaitEnd::Stopping;
  }
  return UpdateWaitEnd::Deadline;
}

// This pause never reports a stop, so the wait ends only by a request or at the deadline, and the
// caller is not told which.
void wait_for_next_update_cycle(LauncherUpdateRoom& room, platform::Clock& clock) {
  wait_for_next_update_cycle(room, clock, [&](std::chrono::seconds pause) {
    clock.sleep_for(pause);
    return false;
  });
}

void launcher_update_thread(const AppHandle& app, UpdateCycleRooms rooms, const CycleStop& stop) {
  // Comes before the first check so that an installer kept by an earlier run is in the room by
  // then; the check would otherwise download the same release again.
  resume_update_at_start(app, rooms);
  run_update_cycle(app, rooms);
  for (;;) {
    const UpdateWaitEnd end =
        wait_for_next_update_cycle(rooms.room<LauncherUpdateRoom>(), platform::system_clock(),
                                   [&](std::chrono::seconds pause) { return stop.wait(pause); });
    if (end == UpdateWaitEnd::Stopping) return;
    if (end == UpdateWaitEnd::Asked) {
      run_asked_update_cycle(app, rooms);
    } else {
      run_update_cycle(app, rooms);
    }
  }
}

}  // namespace launcher
