#pragma once

// The job flag and the threads the core starts, all on the runner in
// `Shared::jobs`. At most one job runs: the flag `busy` is taken by an
// atomic swap before the job's thread exists and handed to that thread,
// which clears it as its last step, also when it dies on the way.

#include <string>

#include "engine/launch.h"
#include "launcher/core/app_link.h"
#include "launcher/core/shared_ref.h"
#include "launcher/jobs/job_session.h"
#include "platform/busy_guard.h"

namespace launcher {

class CycleStop;

// A state refresh, or a repair, when no job runs; otherwise nothing.
void start_refresh(const AppHandle& app, const SharedRef& st);
void start_repair(const AppHandle& app, const SharedRef& st);
// The play, install or update, and rollback jobs, when no job runs.
void start_play(const AppHandle& app, const SharedRef& st);
void start_apply(const AppHandle& app, const SharedRef& st);
void start_rollback(const AppHandle& app, const SharedRef& st);

// Works out the main view for the current channel and pushes it, for the
// session that is current; the caller holds `busy`. `session` is the one
// the refresh ended for.
void refresh_state(const AppHandle& app, Shared& st);
void refresh_state(const AppHandle& app, Shared& st, JobSession& session);

// Job bodies, run while the job holds `busy`; `session` is the one the job
// started under, and a refresh in it moves it to the one it served.
void refresh_state_thread(const AppHandle& app, const SharedRef& st, JobSession& session);
// Installs the build the last check found (refreshing first when none of
// the current channel is kept); applies the current build's saved manifest
// again; makes the previous build current again.
void apply_thread(const AppHandle& app, const SharedRef& st, JobSession& session);
void repair_thread(const AppHandle& app, const SharedRef& st, JobSession& session);
void rollback_thread(const AppHandle& app, const SharedRef& st, JobSession& session);
// Starts the game from the current build, with a launch code when a
// gateway gives one, and leaves the exit watch waiting for it.
// A launch code for a session that was signed out meanwhile starts no game.
void play_thread(const AppHandle& app, const SharedRef& st, JobSession& session);
// Waits for the game to end, records how, and refreshes the state.
void game_exit_watch_thread(const AppHandle& app, const SharedRef& st, const std::string& channel,
                            engine::GameProcess game);
// Waits for the job flag (at most 60 s, taking it as soon as the job that
// holds it ends), then refreshes; gives up silently after that, or when a
// game is running (its exit watch refreshes once it ends).
void refresh_state_when_idle(const AppHandle& app, const SharedRef& st);
void refresh_state_when_idle_thread(const AppHandle& app, const SharedRef& st);
// While the account waits for a confirmed address or a place, asks every
// 3 s whether it got in; when it did, a state refresh.
// It ends when the runner stops.
void access_watch_thread(const AppHandle& app, const SharedRef& st, const CycleStop& stop);

}  // namespace launcher
