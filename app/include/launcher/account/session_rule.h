#pragma once

// The session rule of session work (job_kind.h). A work belongs to the
// session that was the player's when it started; every change of the
// session raises the stop of the work of the session that ended, whose
// network calls then end within moments. What such a work learned is kept
// only while its session is current, looked at under the member's own lock:
// a sign-out stores its own value after moving the session on, so its value
// is never replaced by the work's. A work that finds its session gone ends
// without a word: whoever ended the session shows its state (the sign-out
// its signed-out view, a new sign-in its refresh).

#include <atomic>
#include <cstdint>
#include <functional>

#include "gateway/channel_open.h"
#include "launcher/core/app_link.h"
#include "launcher/core/room_set.h"
#include "launcher/jobs/job_kind.h"
#include "launcher/page/payloads.h"

namespace launcher {

class AccountRoom;
class PageRoom;

// The session keeper and the stops of its work, both in the account room; a
// set, so that any flow's set that holds the account passes as it is.
using SessionRooms = RoomSet<AccountRoom>;

// Work for the session that is the player's now.
SessionWork session_work(const SessionRooms& rooms);
// Work for session `generation`, already stopped when that one has ended.
SessionWork session_work_of(const SessionRooms& rooms, std::uint64_t generation);
bool session_current(const AccountRoom& account, const SessionWork& work);
// The session keeper's notice of every change: ends the work of the session
// that is gone, and calls `stop_check` (the install room's Stop, which takes
// no lock) when the check under way is that session's.
void end_gone_session_work(AccountRoom& account, const std::function<void()>& stop_check);

// Each of these keeps the work's result only while its session is current.
// False when the result was dropped.
bool show_for_session(const AppHandle& app, const RoomSet<PageRoom, AccountRoom>& rooms,
                      const SessionWork& work, View view);
bool show_account_for_session(const AppHandle& app, AccountRoom& account, const SessionWork& work,
                              AccountView view);
bool keep_channels_for_session(AccountRoom& account, const SessionWork& work,
                               gateway::ChannelList channels);

// While it lives, the session's check is marked under way, so that the end
// of the session stops the check's downloads as Stop does.
class SessionCheck {
 public:
  SessionCheck(const SessionRooms& rooms, const SessionWork& work);
  SessionCheck(const SessionCheck&) = delete;
  SessionCheck& operator=(const SessionCheck&) = delete;
  ~SessionCheck();
  // False: the session ended before the check began, which then does not.
  bool started() const { return started_; }

 private:
  AccountRoom& account_;
  bool started_;
};

}  // namespace launcher
