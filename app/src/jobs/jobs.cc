#include "launcher/jobs/jobs.h"

#include "launcher/account/session_rule.h"
#include "launcher/play/earlier_game.h"
#include "launcher/top/shared.h"

namespace launcher {

namespace {

using SessionJob = void (*)(const AppHandle&, const SharedRef&, const SessionWork&);
using BuildJob = void (*)(const AppHandle&, const SharedRef&, BuildWork);

// Takes `busy` by swap before the job's thread exists and hands it over
// with the work of the job's kind; the flag is cleared as the body returns,
// which for session work is at once when its session ends.
void start_session_job(const AppHandle& app, const SharedRef& st, std::string name,
                       SessionJob body) {
  st->start_job(session_work(*st), std::move(name),
                [app, st, body](const SessionWork& work, platform::BusyGuard) {
                  if (game_runs(app, *st)) return;
                  body(app, st, work);
                });
}

void start_build_job(const AppHandle& app, const SharedRef& st, std::string name, BuildJob body) {
  st->start_job(BuildWork{}, std::move(name), [app, st, body](BuildWork work, platform::BusyGuard) {
    if (game_runs(app, *st)) return;
    body(app, st, work);
  });
}

}  // namespace

void start_repair(const AppHandle& app, const SharedRef& st) {
  start_build_job(app, st, "repair", repair_thread);
}

void start_play(const AppHandle& app, const SharedRef& st) {
  start_session_job(app, st, "play", play_thread);
}

void start_apply(const AppHandle& app, const SharedRef& st) {
  start_build_job(app, st, "apply", apply_thread);
}

void start_rollback(const AppHandle& app, const SharedRef& st) {
  start_build_job(app, st, "rollback", rollback_thread);
}

}  // namespace launcher
