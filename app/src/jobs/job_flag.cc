#include "launcher/jobs/job_flag.h"

#include <utility>

#include "platform/heap.h"

namespace launcher {

bool JobRoom::start_job(SessionWork work, std::string name, JobRunner::SessionJobBody body) {
  return jobs_.start_job(std::move(work), std::move(name), busy_, std::move(body));
}

bool JobRoom::start_job(BuildWork work, std::string name, JobRunner::BuildJobBody body) {
  return jobs_.start_job(work, std::move(name), busy_, std::move(body));
}

bool JobRoom::start_game_job(const AppHandle& app, GameLook game_runs, SessionWork work,
                             std::string name, JobRunner::SessionJobBody body) {
  return start_job(std::move(work), std::move(name),
                   [app, game_runs = std::move(game_runs), body = std::move(body)](
                       const SessionWork& started, platform::BusyGuard busy) {
                     if (game_runs && game_runs(app)) return;
                     body(started, std::move(busy));
                   });
}

bool JobRoom::start_game_job(const AppHandle& app, GameLook game_runs, BuildWork work,
                             std::string name, JobRunner::BuildJobBody body) {
  return start_job(work, std::move(name),
                   [app, game_runs = std::move(game_runs), body = std::move(body)](
                       BuildWork started, platform::BusyGuard busy) {
                     if (game_runs && game_runs(app)) return;
                     body(started, std::move(busy));
                     // What the job handed its install worker (a large build's manifest
                     // is megabytes of text) is free now. The engine hands its heap back
                     // in the worker's process, not here, and the launcher then stands
                     // idle: without this it would keep that memory for good.
                     platform::hand_back_free_heap();
                   });
}

std::optional<platform::BusyGuard> JobRoom::take_job_flag() {
  return platform::BusyGuard::try_take(busy_);
}

std::optional<platform::BusyGuard> JobRoom::take_job_flag_when_free(
    const std::function<bool()>& give_up) {
  return jobs_.take_when_free(busy_, idle_wait_, give_up);
}

}  // namespace launcher
