#pragma once

// The state refresh: the gateway's word on the current channel, then the
// check of the channel's newest build, end in the main view the player is
// shown. It is session work (job_kind.h): a refresh whose session ends on
// the way stops there without a word.

#include "launcher/core/app_link.h"
#include "launcher/core/room_set.h"
#include "launcher/jobs/job_kind.h"

namespace launcher {

class AccountRoom;
class InstallRoom;
class JobRoom;
class LauncherUpdateRoom;
class PageRoom;
class PlayRoom;
class SettingsRoom;
struct CoreRoom;

// What a refresh reaches: the settings and the gateway it asks, the account
// whose session it works for, the kept check and the stop, the view, the
// game that may run, and the launcher the build may require.
using RefreshRooms = RoomSet<CoreRoom, SettingsRoom, PageRoom, JobRoom, AccountRoom, InstallRoom,
                             PlayRoom, LauncherUpdateRoom>;

// A state refresh when no job runs (and no game, asked on its thread);
// otherwise nothing.
void start_refresh(const AppHandle& app, const RefreshRooms& rooms);

// Works out the main view for the current channel and pushes it, as
// session work of the session that is current; the caller holds the job
// flag.
void refresh_state(const AppHandle& app, const RefreshRooms& rooms);
// The same as the work `work`.
void refresh_state(const AppHandle& app, const RefreshRooms& rooms, const SessionWork& work);

// Waits for the job flag (at most 60 s, taking it as soon as the job that
// holds it ends), then refreshes; gives up silently after that, or when a
// game is running (its exit watch refreshes once it ends).
void refresh_state_when_idle(const AppHandle& app, const RefreshRooms& rooms);
// The same after a sign-in: session work of the new session, which gives
// up as soon as that session ends.
void refresh_state_when_idle_thread(const AppHandle& app, const RefreshRooms& rooms,
                                    const SessionWork& work);

}  // namespace launcher
