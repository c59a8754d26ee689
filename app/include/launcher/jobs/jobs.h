#pragma once

// The job flag and the threads the core starts, all on the runner in
// `Shared::jobs`. At most one job runs: the flag `busy` is taken by an
// atomic swap before the job's thread exists and handed to that thread,
// which clears it as its last step, also when it dies on the way.

#include <string>

#include "engine/launch.h"
#include "launcher/core/app_link.h"
#include "launcher/jobs/job_kind.h"
#include "launcher/top/shared_ref.h"
#include "platform/busy_guard.h"

namespace launcher {

// A repair when no job runs; otherwise nothing.
void start_repair(const AppHandle& app, const SharedRef& st);
// The play, install or update, and rollback jobs, when no job runs.
void start_play(const AppHandle& app, const SharedRef& st);
void start_apply(const AppHandle& app, const SharedRef& st);
void start_rollback(const AppHandle& app, const SharedRef& st);

// Job bodies, run while the job holds `busy`, each with the work of its
// kind (job_kind.h).
// Installs the build the last check found (refreshing first when none of
// the current channel is kept); applies the current build's saved manifest
// again; makes the previous build current again. Whoever is signed in, or
// nobody, they show every report and their closing view.
void apply_thread(const AppHandle& app, const SharedRef& st, BuildWork work);
void repair_thread(const AppHandle& app, const SharedRef& st, BuildWork work);
void rollback_thread(const AppHandle& app, const SharedRef& st, BuildWork work);
// Starts the game from the current build, with a launch code when a
// gateway gives one, and leaves the exit watch waiting for it. Session work
// until the game's process exists: no game starts for a session that has
// ended by then.
void play_thread(const AppHandle& app, const SharedRef& st, const SessionWork& work);
// Waits for the game to end, records how, and refreshes the state.
void game_exit_watch_thread(const AppHandle& app, const SharedRef& st, const std::string& channel,
                            engine::GameProcess game);

}  // namespace launcher
