#pragma once

// The job flag and the threads the core starts, all on the runner in
// `Shared::jobs`. At most one job runs: the flag `busy` is taken by an
// atomic swap before the job's thread exists and handed to that thread,
// which clears it as its last step, also when it dies on the way.

#include <string>

#include "launcher/core/app_link.h"
#include "launcher/jobs/job_kind.h"
#include "launcher/top/shared_ref.h"
#include "platform/busy_guard.h"

namespace launcher {

class CycleStop;

// A state refresh when no job runs; otherwise nothing.
void start_refresh(const AppHandle& app, const SharedRef& st);

// Works out the main view for the current channel and pushes it, as
// session work of the session that is current; the caller holds `busy`.
void refresh_state(const AppHandle& app, Shared& st);
// The same as the work `work`: a refresh whose session ends on the way
// stops there without a word.
void refresh_state(const AppHandle& app, Shared& st, const SessionWork& work);

// Job bodies, run while the job holds `busy`, each with the work of its
// kind (job_kind.h).
void refresh_state_thread(const AppHandle& app, const SharedRef& st, const SessionWork& work);
// Waits for the job flag (at most 60 s, taking it as soon as the job that
// holds it ends), then refreshes; gives up silently after that, or when a
// game is running (its exit watch refreshes once it ends).
void refresh_state_when_idle(const AppHandle& app, const SharedRef& st);
// The same after a sign-in: session work of the new session, which gives
// up as soon as that session ends.
void refresh_state_when_idle_thread(const AppHandle& app, const SharedRef& st,
                                    const SessionWork& work);
// While the account waits for a confirmed address or a place, asks every
// 3 s whether it got in; when it did, a state refresh.
// It ends when the runner stops.
void access_watch_thread(const AppHandle& app, const SharedRef& st, const CycleStop& stop);

}  // namespace launcher
