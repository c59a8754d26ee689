/*
 * Ties background work to the sign-in it was started under. Work carries a session generation, and
 * a result counts only while the account still has that same generation. The helpers that show or
 * keep a result hand this comparison on as a predicate, together with the result, and return the
 * bool that comes back. SessionCheck brackets a running check by its own lifetime.
 */
#include "launcher/jobs/job_session.h"

#include "engine/check.h"
#include "launcher/account/account_room.h"
#include "launcher/install/install_room.h"
#include "launcher/jobs/job_flag.h"
#include "launcher/page/events.h"
#include "launcher/page/page_room.h"

namespace launcher {
SessionWork session_work(const SessionRooms& rooms) {
  const AccountRoom& account = rooms.room<AccountRoom>();
  return rooms.room<JobRoom>().session_stops().work_for(account, account.session_generation());
}

// Takes a generation the caller already holds instead of reading the account's present one, so a
// session change in between is not mistaken for the caller's session.
SessionWork session_work_of(const SessionRooms& rooms, std::uint64_t generation) {
  return rooms.room<JobRoom>().session_stops().work_for(rooms.room<AccountRoom>(), generation);
}

// Work of generation 4 stops being current as soon as the account reports 5.
bool session_current(const AccountRoom& account, const SessionWork& work) {
  return account.session_generation() == work.generation();
}

void end_gone_session_work(const RoomSet<AccountRoom, JobRoom, InstallRoom>& rooms) {
  rooms.room<JobRoom>().session_stops().session_changed(
      rooms.room<AccountRoom>(), rooms.room<InstallRoom>().engine_stop_flag());
}

bool show_for_session(const AppHandle& app, const RoomSet<PageRoom, AccountRoom>& rooms,
                      const SessionWork& work, View view) {
  const AccountRoom& account = rooms.room<AccountRoom>();
  // The test is passed down, not made here: a result checked first and stored later could slip in
  // after a session change between the two steps.
  return set_view_while(app, rooms.room<PageRoom>(), std::move(view),
                        [&] { return session_current(account, work); });
}

bool show_account_for_session(const AppHandle& app, AccountRoom& account, const SessionWork& work,
                              AccountView view) {
  return set_account_while(app, account, std::move(view),
                           [&] { return session_current(account, work); });
}

bool keep_channels_for_session(AccountRoom& account, const SessionWork& work,
                               gateway::ChannelList channels) {
  return account.keep_channels_while(std::move(channels),
                                     [&] { return session_current(account, work); });
}

bool keep_check_for_session(const RoomSet<InstallRoom, AccountRoom>& rooms, const SessionWork& work,
                            engine::KeptCheck check) {
  const AccountRoom& account = rooms.room<AccountRoom>();
  return rooms.room<InstallRoom>().keep_check_while(std::move(check),
                                                    [&] { return session_current(account, work); });
}

// The second initializer uses jobs_, so jobs_ has to be declared before started_ in the class.
SessionCheck::SessionCheck(const SessionRooms& rooms, const SessionWork& work)
    : jobs_(rooms.room<JobRoom>()),
      started_(jobs_.session_stops().check_started(rooms.room<AccountRoom>(), work)) {}

// Only a check that was counted as started is ended, which keeps the two calls paired.
SessionCheck::~SessionCheck() {
  if (started_) jobs_.session_stops().check_ended();
}

}  // namespace launcher
